// test_script.cc: cinetrove.sh as the plugin runs it: arguments, keywords,
// exit statuses, the files in /tmp, MPlayer.
//
// These tests use the real /tmp/moviedata and /tmp/img.jpg; the test main
// holds the lock that guards them.
#include "fixture.h"
#include "names.h"

#include "cache.h"
#include "fsutil.h"
#include "importer.h"
#include "mplayer.h"
#include "test_online_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixture::TempDir;

const std::string kData = "/tmp/moviedata";
const std::string kImage = "/tmp/img.jpg";

// A settings file for the standard index, an overrides file, an empty
// fake /proc (no MPlayer), and the fixed /tmp files cleared before and after.
class Script : public testing::Test {
protected:
  void SetUp() override
  {
    // Whatever an earlier run left there, file or empty folder, goes.
    std::remove(kData.c_str());
    std::remove(kImage.c_str());
    mkdir((dir / "proc").c_str(), 0755);
    fixture::write_file(dir / "overrides", "# corrections\nDas Boot = -\nMein Lieblingsfilm = tt9100030\n");
    settings("");
  }
  void TearDown() override
  {
    std::remove(kData.c_str());
    std::remove(kImage.c_str());
  }
  void settings(const std::string &extra)
  {
    fixture::write_file(dir / "cinetrove.conf", "database = " + fixture::standard_index() +
                                                    "\noverrides = " + (dir / "overrides") + "\nlanguage = de\n" +
                                                    extra);
  }
  fixture::Run script(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{fixture::script()};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::run(argv, {"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc")});
  }

  TempDir dir;
};

struct StatusCase {
  const char *what;
  std::vector<std::string> args;
  int status;
  const char *text;  // expected in /tmp/moviedata; nullptr: no file
};

const StatusCase kStatus[] = {
  {"answer", {"Der Pate", "VDRPLUGIN_NOIMG"}, 0, "\nIMDb: tt9100030 · Daten vom "},
  {"answer in live mode", {"Der Pate", "VDRPLUGIN_LIVE"}, 0, "Darsteller:\n  Marlon Brando (Don Vito Corleone)"},
  {"nothing found", {"Wetten, dass..?", "VDRPLUGIN"}, 1, nullptr},
  {"override: never look up", {"Das Boot", "VDRPLUGIN_LIVE_NOIMG"}, 1, nullptr},
  {"override: another title", {"Mein Lieblingsfilm!", "VDRPLUGIN_LIVE_NOIMG"}, 0, "Der Pate\n"},
  {"unknown keyword", {"Der Pate", "VDRPLUGIN_IMG"}, 1, nullptr},
  {"keyword in lower case", {"Der Pate", "vdrplugin"}, 1, nullptr},
  {"no keyword", {"Der Pate"}, 1, nullptr},
  {"extra argument", {"Der Pate", "VDRPLUGIN", "x"}, 1, nullptr},
};

class ScriptStatus : public Script, public testing::WithParamInterface<StatusCase> {};

TEST_P(ScriptStatus, ExitsAndWrites)
{
  const StatusCase &c = GetParam();
  fixture::Run r = script(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  struct stat st;
  bool exists = lstat(kData.c_str(), &st) == 0;
  if (!c.text) {
    EXPECT_FALSE(exists);
    return;
  }
  ASSERT_TRUE(exists);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_NE(fixture::read_file(kData).find(c.text), std::string::npos) << fixture::read_file(kData);
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptStatus, testing::ValuesIn(kStatus), testsupport::NameBy<&StatusCase::what>());

TEST_F(Script, UsageGoesToStderr)
{
  fixture::Run r = script({"Der Pate", "BOGUS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("usage: cinetrove.sh TITLE"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

// Until an index can answer, the page says why in words for a viewer and
// keeps the broadcaster's text; the administrator's command goes to stderr.
struct NoIndexCase {
  const char *what;
  const char *lang;
  const char *index;  // the index file's contents; nullptr: none
  bool building;      // an update holds the index lock
  const char *page;   // the page's first line
  const char *err;    // in the one stderr line
};

const NoIndexCase kNoIndex[] = {
  {"none yet de", "de", nullptr, false, "Noch keine IMDb-Daten: Der IMDb-Index wird heute Nacht erstellt.",
   "no index yet; tonight's update builds it, or now: runuser -u vdr -- cinetrove-imdb update"},
  {"none yet en", "en", nullptr, false, "No IMDb data yet: the IMDb index will be built tonight.",
   "no index yet; tonight's update builds it, or now: runuser -u vdr -- cinetrove-imdb update"},
  {"being built de", "de", nullptr, true,
   "Der IMDb-Index wird gerade erstellt; danach stehen hier die IMDb-Daten zur Sendung.",
   "no index yet; an update is building it now"},
  {"being built en", "en", nullptr, true,
   "The IMDb index is being built right now; the programme's IMDb data will show here then.",
   "no index yet; an update is building it now"},
  {"damaged de", "de", "no database at all", false,
   "Der IMDb-Index ist beschädigt und wird beim nächsten Update neu erstellt.",
   "the index is damaged (SQL error: file is not a database); the next update rebuilds it, or now: runuser -u vdr"},
  {"damaged en", "en", "no database at all", false, "The IMDb index is damaged; the next update builds it again.",
   "the index is damaged"},
};

class ScriptNoIndex : public Script, public testing::WithParamInterface<NoIndexCase> {};

TEST_P(ScriptNoIndex, SaysWhyAndKeepsTheBroadcastersText)
{
  const NoIndexCase &c = GetParam();
  std::string db = dir / "imdb.sqlite";
  if (c.index)
    fixture::write_file(db, c.index);
  std::optional<cinetrove::fs::FileLock> update;
  if (c.building)
    update.emplace(cinetrove::index::lock_path(db));
  fixture::write_file(dir / "cinetrove.conf", "database = " + db + "\nlanguage = " + c.lang + "\n");
  fixture::Run r = fixture::run({fixture::script(), "Der Pate", "VDRPLUGIN_NOIMG"},
                                {"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc"),
                                 "CINETROVE_DESCRIPTION=Mafia-Epos von Francis Ford Coppola."});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string de = std::string(c.lang) == "de" ? "Beschreibung des Senders" : "Broadcaster's description";
  std::string marker = std::string(c.lang) == "de" ? "IMDb · keine Daten" : "IMDb · no data";
  EXPECT_EQ(fixture::read_file(kData),
            std::string(c.page) + "\n\n" + de + ": Mafia-Epos von Francis Ford Coppola.\n\n" + marker + "\n");
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptNoIndex, testing::ValuesIn(kNoIndex), testsupport::NameBy<&NoIndexCase::what>());

// An index cut short or of another version is damaged too, not "no match".
TEST_F(Script, CutOrOldIndexGetsTheDamagedPage)
{
  std::string whole = fixture::read_file(fixture::standard_index());
  std::string db = dir / "imdb.sqlite";
  fixture::write_file(dir / "cinetrove.conf", "database = " + db + "\nlanguage = en\n");
  for (const char *what : {"cut short", "another version"}) {
    SCOPED_TRACE(what);
    fixture::write_file(db, std::string(what) == "cut short" ? whole.substr(0, whole.size() / 3) : whole);
    if (std::string(what) == "another version") {
      sqlite3 *h = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(h, "UPDATE meta SET value = '1' WHERE key = 'version'", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(h);
    }
    fixture::Run r = script({"Der Pate", "VDRPLUGIN_NOIMG"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::read_file(kData).rfind("The IMDb index is damaged; the next update builds it again.\n", 0), 0u)
        << fixture::read_file(kData) << r.err;
  }
}

// Links planted at the fixed paths are replaced, never written through.
TEST_F(Script, NeverWritesThroughPlantedLinks)
{
  std::string victim = dir / "victim";
  fixture::write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), kData.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), kImage.c_str()), 0);
  fixture::Run r = script({"Der Pate", "VDRPLUGIN"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::read_file(victim), "precious");
  struct stat st;
  ASSERT_EQ(lstat(kData.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(fixture::read_file(kData).find("IMDb: tt9100030"), std::string::npos);
  // No picture source is set: the planted picture goes, its target stays.
  EXPECT_NE(lstat(kImage.c_str(), &st), 0);
}

// An empty folder left at the path by a crashed tool does not block
// answers; one with something in it is never emptied.
TEST_F(Script, ReplacesAnEmptyFolderOnly)
{
  ASSERT_EQ(mkdir(kData.c_str(), 0755), 0);
  EXPECT_EQ(script({"Der Pate", "VDRPLUGIN_NOIMG"}).status, 0);
  EXPECT_NE(fixture::read_file(kData).find("IMDb: tt9100030"), std::string::npos);

  std::remove(kData.c_str());
  ASSERT_EQ(mkdir(kData.c_str(), 0755), 0);
  fixture::write_file(kData + "/keep", "x");
  EXPECT_EQ(script({"Der Pate", "VDRPLUGIN_NOIMG"}).status, 1);
  EXPECT_EQ(fixture::read_file(kData + "/keep"), "x");
  std::remove((kData + "/keep").c_str());
}

// A picture left by an earlier run must not be filed with a new answer.
TEST_F(Script, RemovesAStalePicture)
{
  for (const char *title : {"Der Pate", "Wetten, dass..?"}) {
    fixture::write_file(kImage, "\xff\xd8\xff old picture");
    script({title, "VDRPLUGIN"});
    EXPECT_NE(access(kImage.c_str(), F_OK), 0) << title;
  }
}

// A slow lookup ends within the `timeout` setting: a database that blocks
// its reader (a FIFO nobody writes) is given up as "nothing found".
TEST_F(Script, EndsWithinItsTimeout)
{
  std::string fifo = dir / "blocked.sqlite";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fixture::write_file(dir / "cinetrove.conf", "database = " + fifo + "\ntimeout = 1\n");
  // A wrapper stops a hang from holding up the suite: status 124.
  fixture::Run r = fixture::run({"/usr/bin/timeout", "10", fixture::script(), "Der Pate", "VDRPLUGIN_NOIMG"},
                                {"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc")});
  EXPECT_EQ(r.status, 1);
}

// With a provider set, the lookup program hands over to the full engine:
// the plot joins the answer and the poster becomes /tmp/img.jpg.
TEST_F(Script, AddsPlotAndPosterFromTheProvider)
{
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "fake picture";
  std::string base;
  cinetrove::test::StubServer server([&](const cinetrove::test::StubRequest &r) {
    cinetrove::test::StubReply rep;
    if (r.target.rfind("/poster.jpg", 0) == 0) {
      rep.content_type = "image/jpeg";
      rep.body = jpeg;
    }
    else
      rep.body = R"({"Title":"The Godfather","Plot":"A family saga.","Poster":")" + base +
                 R"(/poster.jpg","imdbID":"tt9100030","Response":"True"})";
    return rep;
  });
  base = server.url();
  settings("provider = omdb\nomdb_key = k\nomdb_url = " + base + "\ncache_dir = " + (dir / "cache") + "\n");
  for (const char *keyword : {"VDRPLUGIN", "VDRPLUGIN_NOIMG"}) {
    unlink(kImage.c_str());
    fixture::Run r = script({"Der Pate", keyword});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(fixture::read_file(kData).find("\nHandlung: A family saga.\n"), std::string::npos) << fixture::read_file(kData);
    if (std::string(keyword) == "VDRPLUGIN")
      EXPECT_EQ(fixture::read_file(kImage), jpeg);
    else
      EXPECT_NE(access(kImage.c_str(), F_OK), 0) << "no picture asked for";
  }
}

// However the settings share out the time, a silent service cannot take
// the run's whole bound: the online step ends first, so its failure is in
// the cache and the next lookup answers without asking. The bound is the
// `timeout` setting or, when lower, the caller's CINETROVE_DEADLINE_MS.
TEST_F(Script, SilentServiceIsRememberedBeforeTheBoundEnds)
{
  struct Case {
    const char *what, *settings, *deadline;
    const char *says;  // on stderr of the first run
  } cases[] = {
    {"online budget above the timeout", "timeout = 1\nonline_timeout_ms = 5000\n", nullptr, ""},
    {"caller's deadline below both", "timeout = 30\nonline_timeout_ms = 10000\n", "1500", ""},
    {"a deadline that is no number is ignored", "timeout = 1\nonline_timeout_ms = 5000\n", "soon",
     "CINETROVE_DEADLINE_MS is not a number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir cache;
    cinetrove::test::StubServer server([](const cinetrove::test::StubRequest &) {
      cinetrove::test::StubReply rep;
      rep.delay_ms = 60000;
      return rep;
    });
    settings(std::string(c.settings) + "provider = omdb\nomdb_key = secret\nomdb_url = " + server.url() +
             "\ncache_dir = " + cache.path() + "\n");
    std::vector<std::string> env = {"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc")};
    if (c.deadline)
      env.push_back(std::string("CINETROVE_DEADLINE_MS=") + c.deadline);
    // A wrapper stops a hang from holding up the suite: status 124.
    std::vector<std::string> argv = {"/usr/bin/timeout", "40", fixture::script(), "Der Pate", "VDRPLUGIN"};
    fixture::Run first = fixture::run(argv, env);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(fixture::read_file(kData).find("IMDb: tt9100030"), std::string::npos);
    EXPECT_NE(first.err.find(c.says), std::string::npos) << first.err;
    std::optional<cinetrove::online::Entry> e = cinetrove::online::Cache(cache.path(), 1 << 20).load("tt9100030.omdb");
    ASSERT_TRUE(e) << "no failure remembered: " << first.err;
    EXPECT_GT(e->failed, 0);
    EXPECT_EQ(server.connections(), 1);

    std::remove(kData.c_str());
    fixture::Run second = fixture::run(argv, env);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(fixture::read_file(kData).find("IMDb: tt9100030"), std::string::npos);
    EXPECT_NE(second.err.find("not asked again"), std::string::npos) << second.err;
    EXPECT_EQ(server.connections(), 1) << "the silent service was asked again";
  }
}

// The lookup program answers from the online cache itself and starts the
// full engine (and its libcurl) only when the cache cannot settle a lookup.
// "Lean" runs a copy of the script and the lookup program in a folder
// without cinetrove-imdb, so a hand-over there fails, and shows.
TEST_F(Script, WarmLookupNeedsNeitherTheNetworkNorTheFullEngine)
{
  std::string base;
  cinetrove::test::StubServer server([&](const cinetrove::test::StubRequest &r) {
    cinetrove::test::StubReply rep;
    size_t at = r.target.find("tt");
    std::string id = at == std::string::npos ? "" : r.target.substr(at, 9);
    if (r.target.rfind("/poster/", 0) == 0) {
      rep.content_type = "image/jpeg";
      rep.body = std::string("\xff\xd8\xff\xe0", 4) + "picture of " + id;
    }
    else if (id == "tt9100040")
      rep.status = 500;
    else
      rep.body = R"({"Plot":"Plot of )" + id + R"(.","Poster":")" + base + "/poster/" + id +
                 R"(.jpg","Response":"True"})";
    return rep;
  });
  base = server.url();
  settings("provider = omdb\nomdb_key = k\nomdb_url = " + base + "\ncache_dir = " + (dir / "cache") + "\n");
  TempDir lean;
  for (const char *prog : {"cinetrove.sh", "cinetrove-lookup"}) {
    std::string from = fixture::script();
    from.replace(from.rfind('/') + 1, std::string::npos, prog);
    fixture::write_file(lean / prog, fixture::read_file(from));
    chmod((lean / prog).c_str(), 0755);
  }

  struct Step {
    const char *what, *title, *keyword;
    bool lean;
    int status;
    bool asks;         // the server gets a request
    const char *plot;  // in the answer; "" none, nullptr no answer at all
    bool picture;
  } steps[] = {
    {"cold lookup goes online", "Der Pate", "VDRPLUGIN", false, 0, true, "Plot of tt9100030.", true},
    {"warm lookup: the same answer and picture", "Der Pate", "VDRPLUGIN", true, 0, false, "Plot of tt9100030.", true},
    {"warm lookup without picture", "Der Pate", "VDRPLUGIN_NOIMG", true, 0, false, "Plot of tt9100030.", false},
    {"a miss hands over before writing anything", "Schindlers Liste", "VDRPLUGIN", true, 1, false, nullptr, false},
    {"a miss reaches the server", "Schindlers Liste", "VDRPLUGIN", false, 0, true, "Plot of tt9100050.", true},
    {"a failure costs one request", "Rocky", "VDRPLUGIN", false, 0, true, "", false},
    {"a remembered failure is settled by the cache", "Rocky", "VDRPLUGIN", true, 0, false, "", false},
  };
  std::map<std::string, std::pair<std::string, std::string>> cold;  // title: answer, picture
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    std::remove(kData.c_str());
    int before = server.connections();
    std::vector<std::string> argv = {fixture::script(), s.title, s.keyword};
    if (s.lean)
      argv = {"/usr/bin/env", "PATH=" + lean.path(), lean / "cinetrove.sh", s.title, s.keyword};
    fixture::Run r = fixture::run(argv, {"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc")});
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(server.connections() > before, s.asks);
    if (!s.plot) {
      EXPECT_NE(access(kData.c_str(), F_OK), 0);
      EXPECT_NE(r.err.find("cannot run cinetrove-imdb"), std::string::npos) << r.err;
      continue;
    }
    std::string answer = fixture::read_file(kData), picture = fixture::read_file(kImage);
    std::string plot = *s.plot ? std::string("\nHandlung: ") + s.plot + "\n" : "Plot of";
    EXPECT_EQ(answer.find(plot) != std::string::npos, *s.plot != 0) << answer;
    EXPECT_EQ(access(kImage.c_str(), F_OK) == 0, s.picture);
    if (s.asks) {
      cold[s.title] = {answer, picture};
      continue;
    }
    EXPECT_EQ(answer, cold[s.title].first);
    EXPECT_EQ(picture, s.picture ? cold[s.title].second : "");
  }
}

// The title reaches the program behind the script as one unchanged
// argument, whatever the shell would make of it.
TEST(ScriptArguments, TitleReachesTheEngineUnchanged)
{
  TempDir dir;
  std::string copy = dir / "cinetrove.sh";
  fixture::write_file(copy, fixture::read_file(fixture::script()));
  chmod(copy.c_str(), 0755);
  std::string stub = dir / "cinetrove-lookup";
  fixture::write_file(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \"$0.args\"\n");
  chmod(stub.c_str(), 0755);
  const std::string title = "It's \"$HOME\" `id` $(id); rm -rf / & echo | cat > x * ?\\n\t-- -x";
  fixture::Run r = fixture::run({copy, title, "VDRPLUGIN_LIVE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::read_file(stub + ".args"), "script\n--\n--\n--\n" + title + "\n--\nVDRPLUGIN_LIVE\n--\n");
}

// --- MPlayer -----------------------------------------------------------------

// A stand-in MPlayer: a shell under the name mplayer, waiting on a pipe,
// with the film as its last argument and FOLDER as its working folder.
class FakeMplayer {
public:
  FakeMplayer(const std::string &folder, const std::string &file)
      : exe_(install(folder)), player_({exe_, "-c", "read x", "-vo", "xv", file}, options(folder))
  {
    // Wait until the kernel shows the new program under /proc, and its
    // arguments: exec sets them a moment after the program file.
    std::string proc = "/proc/" + std::to_string(pid());
    for (int i = 0; i < 500; ++i) {
      char buf[4096];
      ssize_t n = readlink((proc + "/exe").c_str(), buf, sizeof buf);
      if (n > 0 && std::string(buf, size_t(n)) == exe_ &&
          testsupport::ReadFile(proc + "/cmdline").find(file) != std::string::npos)
        break;
      usleep(2000);
    }
  }
  ~FakeMplayer() { player_.Finish(); }  // end of input ends "read x"
  pid_t pid() const { return player_.Pid(); }

private:
  static std::string install(const std::string &folder)
  {
    std::string exe = folder + "/mplayer";
    testsupport::WriteExecutable(exe, testsupport::ReadFile("/bin/sh"));
    return exe;
  }
  static testsupport::ProcessOptions options(const std::string &folder)
  {
    testsupport::ProcessOptions o;
    o.dir = folder;
    o.inputPipe = true;
    return o;
  }
  std::string exe_;
  testsupport::Process player_;
};

struct MplayerCase {
  const char *what;
  const char *file;     // the film, created in the player's folder
  bool relative;        // passed as a relative name
  const char *keyword;
  int status;
  const char *text;
};

const MplayerCase kMplayer[] = {
  {"known film, year as hint", "Halloween.2018.1080p.BluRay.x264-GRP.mkv", false, "VDRPLUGIN_NOIMG", 2,
   "\nIMDb: tt9100003 · Daten vom "},
  {"relative file name", "Der.Pate.German.DL.720p.mkv", true, "VDRPLUGIN", 2, "tt9100030"},
  {"unknown film names the file", "Urlaub.2019.Teil.3.mkv", false, "VDRPLUGIN_NOIMG", 2,
   "MPlayer spielt: Urlaub.2019.Teil.3.mkv"},
  {"live lookups ignore MPlayer", "Halloween.2018.mkv", false, "VDRPLUGIN_LIVE_NOIMG", 0, "tt9100031"},
};

class ScriptMplayer : public Script, public testing::WithParamInterface<MplayerCase> {};

TEST_P(ScriptMplayer, AnswersForWhatIsPlaying)
{
  const MplayerCase &c = GetParam();
  TempDir films;
  fixture::write_file(films / c.file, "video");
  FakeMplayer mp(films.path(), c.relative ? c.file : films / c.file);
  // Only this player shows in the fake /proc: others' tests may run one too.
  std::string pid = std::to_string(mp.pid());
  ASSERT_EQ(symlink(("/proc/" + pid).c_str(), (dir / "proc/" + pid).c_str()), 0);
  fixture::Run r = script({"Der Pate 2", c.keyword});
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(fixture::read_file(kData).find(c.text), std::string::npos) << fixture::read_file(kData);
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptMplayer, testing::ValuesIn(kMplayer), testsupport::NameBy<&MplayerCase::what>());

// The children of PID 2 are skipped as kernel threads only where PID 2 is
// one itself (no program file): elsewhere, as in a container, they count.
TEST(Mplayer, KthreaddChildrenAreSkipped)
{
  TempDir films;
  fixture::write_file(films / "Halloween.2018.mkv", "video");
  FakeMplayer mp(films.path(), films / "Halloween.2018.mkv");
  std::string pid = std::to_string(mp.pid());
  struct {
    const char *what;
    bool kthreadd;         // PID 2 shows without a program file
    std::string children;  // what its list of children says
    bool found;
  } cases[] = {
    {"other pids listed", true, "3 4 " + std::to_string(mp.pid() + 1) + " ", true},
    {"player listed", true, "3 " + pid + " 9", false},
    {"PID 2 is a process with a program", false, pid, true},
  };
  for (const auto &c : cases) {
    TempDir proc;
    ASSERT_EQ(symlink(("/proc/" + pid).c_str(), (proc / pid).c_str()), 0);
    ASSERT_EQ(mkdir((proc / "2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((proc / "2/task").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((proc / "2/task/2").c_str(), 0755), 0);
    fixture::write_file(proc / "2/task/2/children", c.children);
    if (!c.kthreadd)
      ASSERT_EQ(symlink("/bin/sh", (proc / "2/exe").c_str()), 0);
    EXPECT_EQ(cinetrove::mplayer::playing_file(proc.path()).has_value(), c.found) << c.what;
  }
}

TEST(Mplayer, TitleFromReleaseName)
{
  struct {
    const char *file, *title;
  } cases[] = {
    {"/films/Halloween.2018.1080p.BluRay.x264-GRP.mkv", "Halloween (2018)"},
    {"Der.Pate.German.DL.720p.mkv", "Der Pate"},
    {"[GRP] Zurück in die Zukunft (1985) [1080p].mkv", "Zurück in die Zukunft (1985)"},
    {"2001.A.Space.Odyssey.1968.mkv", "2001 A Space Odyssey (1968)"},
    {"Blade.Runner.2049.2017.2160p.UHD.mkv", "Blade Runner 2049 (2017)"},
    {"Some_Show.S01E02.HDTV.avi", "Some Show"},
    {"1917.mkv", "1917"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cinetrove::mplayer::title_from_file(c.file), c.title) << c.file;
}

} // namespace
