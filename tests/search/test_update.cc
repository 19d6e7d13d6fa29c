// test_update.cc: `cinetrove-imdb update` against a loopback server that
// answers as IMDb's does (HEAD, If-Modified-Since, Range with If-Range)
// and can be made to misbehave.
#include "fixture.h"
#include "test_online_server.h"

#include "config.h"
#include "db.h"
#include "fsutil.h"
#include "importer.h"
#include "indexcheck.h"
#include "lookup.h"
#include "schema.h"
#include "update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace {

using cinetrove::test::StubReply;
using cinetrove::test::StubRequest;
using cinetrove::test::StubServer;

const char kBasics[] = "title.basics.tsv.gz";
const char kRatings[] = "title.ratings.tsv.gz";

// The bytes of one dataset file of FILES, gzipped as IMDb ships it.
std::string gz(const fixture::Files &files, const std::string &name)
{
  fixture::TempDir d;
  fixture::write({{name, files.at(name)}}, d.path());
  return fixture::read_file(d / name);
}

// Everything an update may not touch when it fails: the dataset files and
// the index, byte for byte.
std::map<std::string, std::string> snapshot(const std::string &dataset_dir, const std::string &db)
{
  std::map<std::string, std::string> s;
  for (const std::string &n : fixture::listing(dataset_dir))
    if (n.find(".tsv.gz") != std::string::npos && n.find("incoming") == std::string::npos)
      s[n] = fixture::read_file(dataset_dir + "/" + n);
  s["index"] = fixture::read_file(db);
  return s;
}

class Update : public testing::Test {
protected:
  struct Served {
    std::string body;
    time_t last_modified;
    std::string etag;
  };

  void SetUp() override
  {
    data = fixture::standard();
    publish_all(1765000000);  // 2025-12-06
    cfg.set("dataset_url", server.url() + "/");
    cfg.set("dataset_dir", work / "datasets");
    cfg.set("database", work / "imdb.sqlite");
    cfg.set("overrides", work / "no-overrides");
    cfg.set("language", "en");
  }

  void publish(const std::string &name, std::string body, time_t when)
  {
    std::lock_guard<std::mutex> l(mu);
    files[name] = {std::move(body), when, "\"" + name + "-" + std::to_string(when) + "\""};
  }

  void publish_all(time_t when)
  {
    for (const auto &f : data)
      publish(f.first, gz(data, f.first), when);
  }

  StubReply serve(const StubRequest &r)
  {
    std::string name = r.target.substr(r.target.rfind('/') + 1);
    if (hook)
      if (std::optional<StubReply> o = hook(r, name))
        return *o;
    std::lock_guard<std::mutex> l(mu);
    StubReply reply;
    auto it = files.find(name);
    if (it == files.end()) {
      reply.status = 404;
      reply.body = "not here";
      return reply;
    }
    const Served &f = it->second;
    reply.content_type = "application/octet-stream";
    reply.body = f.body;
    reply.headers.emplace_back("ETag", f.etag);
    reply = cinetrove::test::conditional(r, f.last_modified, reply);
    auto range = r.headers.find("range");
    auto if_range = r.headers.find("if-range");
    if (reply.status == 200 && range != r.headers.end() && if_range != r.headers.end() && if_range->second == f.etag) {
      size_t from = std::stoul(range->second.substr(6));
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                      std::to_string(f.body.size() - 1) + "/" +
                                                      std::to_string(f.body.size()));
      reply.body = f.body.substr(from);
    }
    if (r.method == "GET" && reply.status / 100 == 2 && drops > 0 && name == drop_name) {
      --drops;
      reply.cut_after = long(reply.body.size() / 2);
    }
    return reply;
  }

  // Runs an update; returns the error line, "" when it succeeded.
  std::string update(bool full = false, cinetrove::progress::Reporter *report = nullptr)
  {
    cinetrove::update::Options opt;
    opt.full = full;
    opt.import.report = report;
    opt.free_space = free_space;
    try {
      cinetrove::update::run(cfg, err, opt);
    }
    catch (const std::exception &e) {
      return e.what();
    }
    return "";
  }

  std::vector<std::string> gets_since(size_t from, const char *method = "GET")
  {
    std::vector<std::string> out;
    auto log = server.log();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].method == method)
        out.push_back(log[i].target.substr(1));
    return out;
  }

  std::string dir(const std::string &name = "") const { return work / ("datasets" + (name.empty() ? "" : "/" + name)); }
  std::string db() const { return work / "imdb.sqlite"; }

  fixture::TempDir work;
  fixture::Files data;
  std::mutex mu;
  std::map<std::string, Served> files;
  std::function<std::optional<StubReply>(const StubRequest &, const std::string &)> hook;
  int drops = 0;
  std::string drop_name;
  std::function<uint64_t(const std::string &)> free_space;
  StubServer server{[this](const StubRequest &r) { return serve(r); }};
  cinetrove::Config cfg;
  std::ostringstream err;
};

// The answer's last line dates the data by the server's Last-Modified; the
// next full update sends that date back and, told nothing changed, keeps
// the files and the index.
TEST_F(Update, DownloadsDatesAndSkipsUnchangedFiles)
{
  ASSERT_EQ(update(), "");
  auto r = cinetrove::lookup::run(cfg, {"Der Pate"}, false, err, {});
  ASSERT_EQ(r.status, cinetrove::lookup::Status::Found) << err.str();
  EXPECT_EQ(r.text.substr(r.text.rfind('\n', r.text.size() - 2) + 1), "IMDb: tt9100030 · data of 2025-12-06\n");

  struct stat first, second, file_first, file_second;
  ASSERT_EQ(stat(db().c_str(), &first), 0);
  ASSERT_EQ(stat(dir(kBasics).c_str(), &file_first), 0);
  size_t before = server.log().size();
  ASSERT_EQ(update(true), "");
  auto log = server.log();
  ASSERT_EQ(log.size(), before + 7) << "one conditional HEAD per file, no GET";
  for (size_t i = before; i < log.size(); ++i) {
    EXPECT_EQ(log[i].method, "HEAD");
    auto ims = log[i].headers.find("if-modified-since");
    ASSERT_NE(ims, log[i].headers.end()) << log[i].target;
    EXPECT_EQ(cinetrove::test::parse_http_date(ims->second), 1765000000) << log[i].target;
  }
  ASSERT_EQ(stat(db().c_str(), &second), 0);
  ASSERT_EQ(stat(dir(kBasics).c_str(), &file_second), 0);
  EXPECT_EQ(file_second.st_ino, file_first.st_ino) << "not downloaded again";
  EXPECT_EQ(second.st_ino, first.st_ino) << "nothing changed, so no new import";
}

// A night whose download is bad in any way changes nothing and says so in
// one line that names the file, the URL and the reason.
TEST_F(Update, BadDownloadsChangeNothing)
{
  ASSERT_EQ(update(), "");
  const std::string good = gz(data, kBasics);
  fixture::Files wrong = {{kBasics, {"id\tname", "tt1\tx"}}};
  std::string big(3 << 20, 'x');
  big[0] = '\x1f';
  big[1] = '\x8b';
  struct Case {
    const char *name;
    std::string body;
    bool announce;  // HEAD tells the size
    bool first;     // no copy yet, so the setting bounds the size
    const char *reason;
  } cases[] = {
    {"a captive portal's page", "<!DOCTYPE html><html><body>Please log in</body></html>", true,
     false, "not a gzip file (it begins \"<!DOCTYPE html><html><bo\")"},
    {"random bytes", std::string("\x8f\x01\xfe\x33 random", 11), true, false, "not a gzip file"},
    {"a truncated gzip", good.substr(0, good.size() - 12), true, false, "truncated gzip data"},
    {"a damaged gzip", good.substr(0, 12) + std::string(good.size() - 12, 'z'), true, false, "damaged gzip data"},
    {"a wrong header line", gz(wrong, kBasics), true, false, "unexpected header line \"id\\tname\""},
    // four times the last copy, but never less than 1 MiB
    {"oversized, not announced", big, false, false, "larger than the bound of 1 MiB, cut off"},
    {"oversized, announced, first copy", big, true, true, "announced as 3.1 MB, more than the bound of 2 MiB"},
    {"oversized, not announced, first copy", big, false, true, "larger than the bound of 2 MiB, cut off"},
  };
  cfg.set("max_download_mib", "2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.first)
      unlink(dir(kBasics).c_str());
    auto before = snapshot(dir(), db());
    publish(kBasics, c.body, 1765100000);
    hook = [&](const StubRequest &r, const std::string &) -> std::optional<StubReply> {
      if (r.method != "HEAD" || c.announce)
        return std::nullopt;
      StubReply h;
      h.content_type = "application/octet-stream";
      h.headers.emplace_back("Last-Modified", cinetrove::test::http_date(1765100000));
      return h;  // an empty body: no size announced
    };
    std::string e = update(true);
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    EXPECT_EQ(e.find(std::string(kBasics) + " from " + server.url() + "/" + kBasics + ": "), 0u) << e;
    EXPECT_NE(e.find(c.reason), std::string::npos) << e;
    EXPECT_EQ(snapshot(dir(), db()), before);
    EXPECT_EQ(cinetrove::index::check(db()), "");
    hook = nullptr;
  }
}

// Exit status 1 and one clear line, also with --quiet, which hides the rest.
TEST_F(Update, FailedNightIsOneLineEvenWhenQuiet)
{
  fixture::write_file(work / "cinetrove.conf", "dataset_url = " + server.url() + "/\ndataset_dir = " + dir() +
                                                   "\ndatabase = " + db() + "\n");
  fixture::Run first = fixture::run({fixture::engine(), "-c", work / "cinetrove.conf", "update", "--quiet"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  publish(kBasics, "<html>portal</html>", 1765100000);
  fixture::Run r = fixture::run({fixture::engine(), "-c", work / "cinetrove.conf", "update", "--quiet", "--full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cinetrove-imdb: " + std::string(kBasics) + " from " + server.url() + "/" + kBasics +
                       ": not a gzip file (it begins \"<html>portal</html>\")\n");
}

// Without a terminal each step says when it starts and when it ends, with
// its size and time, and the night ends with a summary: the journal reads
// as a log.
TEST_F(Update, JournalGetsAStartAndAnEndLinePerStep)
{
  std::ostringstream out;
  cinetrove::progress::Reporter report(out, cinetrove::progress::Mode::Log);
  ASSERT_EQ(update(false, &report), "");
  std::string log = out.str();
  EXPECT_EQ(log.find('\r'), std::string::npos);
  for (const auto &f : data)
    for (const std::string &line : {f.first + ": download of ", f.first + ": downloaded ", f.first + ": check of ",
                                    f.first + ": checked ", f.first + ": import started", f.first + ": imported "})
      EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_NE(log.find("index: sort started\nindex: sorted "), std::string::npos) << log;
  EXPECT_NE(log.find("\nupdate: index rebuilt; "), std::string::npos) << log;
  EXPECT_NE(log.find(" titles, 8 episodes, data of 2025-12-06, took "), std::string::npos) << log;
}

// A dropped connection is resumed in the same run; a partial file left by
// an earlier run resumes when the file is still the same and starts over
// when it was republished meanwhile.
TEST_F(Update, ResumesOnlyTheSameFile)
{
  ASSERT_EQ(update(), "");
  data[kBasics].push_back("tt9999999\tmovie\tNew Film\tNew Film\t0\t2026\t\\N\t90\tDrama");
  const std::string v2 = gz(data, kBasics);
  struct Case {
    const char *name;
    int drops;            // connections cut halfway through
    const char *partial;  // left by an earlier run: "same", "older" or none
    bool ranged;          // the last GET asked for the rest
    bool resumed;         // and got it
  } cases[] = {
    {"a dropped connection", 1, nullptr, true, true},
    {"an earlier run's partial file", 0, "same", true, true},
    {"a partial file of an older version", 0, "older", true, false},
  };
  time_t when = 1765200000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    when += 86400;
    publish(kBasics, v2, when);
    drops = c.drops;
    drop_name = kBasics;
    const std::string part = dir("incoming/") + kBasics + ".part";
    if (c.partial) {
      std::string tag = std::string(c.partial) == "same" ? files[kBasics].etag : "\"an older version\"";
      std::string head = std::string(c.partial) == "same" ? v2.substr(0, v2.size() / 2) : std::string(300, 'o');
      fixture::write_file(part, head);
      fixture::write_file(part + ".tag", tag + "\n");
    }
    size_t before = server.log().size();
    std::ostringstream log_lines;
    cinetrove::progress::Reporter report(log_lines, cinetrove::progress::Mode::Log);
    ASSERT_EQ(update(true, &report), "");
    EXPECT_EQ(fixture::read_file(dir(kBasics)), v2);
    auto log = server.log();
    const StubRequest &last = log.back();
    ASSERT_EQ(last.target, std::string("/") + kBasics);
    EXPECT_EQ(last.headers.count("range") == 1, c.ranged);
    if (c.ranged)
      EXPECT_EQ(last.headers.at("if-range"), c.partial && std::string(c.partial) == "older" ? "\"an older version\""
                                                                                        : files[kBasics].etag);
    EXPECT_EQ(gets_since(before).size(), size_t(c.drops + 1));
    EXPECT_EQ(log_lines.str().find("resumed at") != std::string::npos, c.resumed) << log_lines.str();
    EXPECT_EQ(access(part.c_str(), F_OK), -1) << "the partial file is gone";
    auto r = cinetrove::lookup::run(cfg, {"New Film"}, false, err, {});
    EXPECT_EQ(r.status, cinetrove::lookup::Status::Found);
  }
}

// A night that fails after some downloads keeps the checked ones aside;
// the next night finds them current and uses them without fetching again.
TEST_F(Update, CheckedDownloadsOfAFailedNightAreNotFetchedAgain)
{
  ASSERT_EQ(update(), "");
  data[kBasics].push_back("tt9999999\tmovie\tNew Film\tNew Film\t0\t2026\t\\N\t90\tDrama");
  const std::string v2 = gz(data, kBasics);
  publish(kBasics, v2, 1765600000);
  publish("title.akas.tsv.gz", "<html>portal</html>", 1765600000);
  auto before = snapshot(dir(), db());
  EXPECT_NE(update(true), "");
  EXPECT_EQ(snapshot(dir(), db()), before);

  publish("title.akas.tsv.gz", gz(data, "title.akas.tsv.gz"), 1765600000);
  size_t log_before = server.log().size();
  ASSERT_EQ(update(true), "");
  EXPECT_EQ(gets_since(log_before), std::vector<std::string>{"title.akas.tsv.gz"});
  EXPECT_EQ(fixture::read_file(dir(kBasics)), v2);
  EXPECT_EQ(cinetrove::lookup::run(cfg, {"New Film"}, false, err, {}).status, cinetrove::lookup::Status::Found);
  EXPECT_EQ(fixture::listing(dir("incoming")), std::vector<std::string>{});
}

// Between full checks only the ratings are asked for; a ratings-only night
// changes the ratings and keeps every other table as it was.
TEST_F(Update, RatingsOnlyNightChangesTheRatingsAlone)
{
  ASSERT_EQ(update(), "");
  const std::string before_db = db() + ".before";
  fixture::write_file(before_db, fixture::read_file(db()));
  auto &lines = data[kRatings];
  std::string first = lines[1];
  std::string id = first.substr(0, first.find('\t'));
  lines[1] = id + "\t1.2\t4242";
  lines.erase(lines.begin() + 2);  // a title that loses its rating
  publish_all(1765000000);
  publish(kRatings, gz(data, kRatings), 1765400000);  // 2025-12-10
  size_t before = server.log().size();
  ASSERT_EQ(update(), "");
  EXPECT_EQ(gets_since(before, "HEAD"), std::vector<std::string>{kRatings});
  EXPECT_EQ(gets_since(before), std::vector<std::string>{kRatings});

  cinetrove::Db now(db(), SQLITE_OPEN_READONLY);
  now.exec("ATTACH '" + before_db + "' AS old");
  auto count = [&](const std::string &sql) {
    cinetrove::Stmt st(now, sql.c_str());
    return st.step() ? st.int64(0) : -1;
  };
  for (const char *t : {"local", "crew", "cast", "names", "keys", "rkeys", "words"}) {
    SCOPED_TRACE(t);
    std::string a = std::string("main.") + t, b = std::string("old.") + t;
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT * FROM " + a + " EXCEPT SELECT * FROM " + b + ")"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT * FROM " + b + " EXCEPT SELECT * FROM " + a + ")"), 0);
  }
  const std::string cols = "id, type, title, original, y1, y2, runtime, genres";
  EXPECT_EQ(count("SELECT count(*) FROM (SELECT " + cols + " FROM main.titles EXCEPT SELECT " + cols +
                  " FROM old.titles)"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM main.titles n JOIN old.titles o USING(id) WHERE "
                  "n.rating IS NOT o.rating OR n.votes IS NOT o.votes"), 2);
  uint32_t num = uint32_t(std::stoul(id.substr(2)));
  EXPECT_EQ(count("SELECT rating * 100000 + votes FROM titles WHERE id = " + std::to_string(num)), 12 * 100000 + 4242);
  cinetrove::Stmt dates(now, "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM main.meta "
                             "WHERE key LIKE '%date' ORDER BY key)");
  ASSERT_TRUE(dates.step());
  EXPECT_EQ(dates.text(0), "dataset_date=2025-12-06 ratings_date=2025-12-10");
  auto answer = cinetrove::lookup::run(cfg, {"Der Pate"}, false, err, {});
  EXPECT_NE(answer.text.find("· data of 2025-12-06, ratings of 2025-12-10\n"), std::string::npos) << answer.text;
}

// Which files a night asks for: the ratings always, the rest every
// full_every_days days, or all of them with --full.
TEST_F(Update, AsksForTheOtherFilesWeeklyOrWithFull)
{
  ASSERT_EQ(update(), "");
  struct Case {
    const char *name;
    int stamp_age_days;
    bool full;
    size_t asked;
  } cases[] = {
    {"the day after", 1, false, 1},
    {"six days after", 6, false, 1},
    {"a week after", 7, false, 7},
    {"--full the day after", 1, true, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    time_t t = time(nullptr) - c.stamp_age_days * 86400;
    struct utimbuf u = {t, t};
    ASSERT_EQ(utime(dir("last-full-check").c_str(), &u), 0);
    size_t before = server.log().size();
    ASSERT_EQ(update(c.full), "");
    EXPECT_EQ(gets_since(before, "HEAD").size(), c.asked);
  }
}

// Too little room for the downloads is refused before any byte is fetched.
TEST_F(Update, TooLittleSpaceIsRefusedBeforeDownloading)
{
  ASSERT_EQ(update(), "");
  auto before = snapshot(dir(), db());
  publish_all(1765500000);
  uint64_t total = 0;
  for (const auto &f : files)
    total += f.second.body.size();
  free_space = [&](const std::string &) { return total - 10; };
  size_t log_before = server.log().size();
  std::string e = update(true);
  using cinetrove::progress::bytes;
  EXPECT_EQ(e, dir("incoming") + ": " + bytes(total - 10) + " free, the downloads need " + bytes(total) +
                   " (10 B more)");
  EXPECT_TRUE(gets_since(log_before).empty());
  EXPECT_EQ(snapshot(dir(), db()), before);
}

// An index of an older version or a damaged one is rebuilt from the files
// at hand, with nothing to download, also when the server is unreachable.
TEST_F(Update, RepairsTheIndexFromTheLocalFiles)
{
  struct Case {
    const char *name;
    std::function<void(const std::string &)> spoil;
    bool server_down;
  } cases[] = {
    {"an older version",
     [](const std::string &p) {
       cinetrove::Db d(p, SQLITE_OPEN_READWRITE);
       d.exec("UPDATE meta SET value = '1' WHERE key = 'version'");
     },
     false},
    {"a truncated file",
     [](const std::string &p) { ASSERT_EQ(truncate(p.c_str(), 4096 * 3), 0); }, false},
    {"a truncated file, server down",
     [](const std::string &p) { ASSERT_EQ(truncate(p.c_str(), 4096 * 3), 0); }, true},
  };
  ASSERT_EQ(update(), "");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil(db());
    ASSERT_NE(cinetrove::index::check(db()), "");
    if (c.server_down)
      cfg.set("dataset_url", "http://127.0.0.1:" + std::to_string(cinetrove::test::closed_port()) + "/");
    size_t before = server.log().size();
    std::string e = update();
    EXPECT_EQ(e.empty(), !c.server_down) << e;
    EXPECT_TRUE(gets_since(before).empty());
    EXPECT_EQ(cinetrove::index::check(db()), "");
    auto r = cinetrove::lookup::run(cfg, {"Der Pate"}, false, err, {});
    EXPECT_EQ(r.status, cinetrove::lookup::Status::Found);
    cfg.set("dataset_url", server.url() + "/");
  }
}

} // namespace

// A lookup while the first update downloads can tell that the index is
// being built: the update holds the index lock from its start.
TEST_F(Update, HoldsTheIndexLockWhileItDownloads)
{
  std::atomic<bool> checked{false}, held{false};
  hook = [&](const StubRequest &, const std::string &) -> std::optional<StubReply> {
    if (!checked.exchange(true))
      held = cinetrove::fs::lock_held(cinetrove::index::lock_path(db()));
    return std::nullopt;
  };
  EXPECT_EQ(update(), "");
  hook = nullptr;
  EXPECT_TRUE(checked);
  EXPECT_TRUE(held);
  EXPECT_FALSE(cinetrove::fs::lock_held(cinetrove::index::lock_path(db())));
}
