// test_settings.cc: reading and checking the settings and overrides files.
#include "fixture.h"
#include "names.h"

#include "config.h"
#include "overrides.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

using cinetrove::Problem;
using cinetrove::Settings;
using fixture::TempDir;

struct SettingsCase {
  const char *what;
  const char *text;
  std::vector<std::string> problems;  // each expected in one problem's str(), in order
  const char *key = nullptr;          // and then this setting
  const char *value = nullptr;        // has this value
};

const SettingsCase kSettings[] = {
  {"good file", "# comment\n\ndatabase = /x/y.sqlite\nprovider = omdb\nomdb_key = k\n", {}, "database", "/x/y.sqlite"},
  {"empty value is the default", "timeout =\n", {}, "timeout", "4"},
  {"malformed line", "timeout = 3\njust some words\n", {"f:2: expected `key = value`; line skipped"}, "timeout", "3"},
  {"bad key characters", "Time-Out = 3\n", {"f:1: expected `key = value`"}},
  {"typo of a service's key", "tmdb_key = abc\n", {"f:1: unknown setting `tmdb_key` (did you mean `tmdb_token`?)"}},
  {"typo of a plain key", "timout = 3\n", {"(did you mean `timeout`?)"}, "timeout", "4"},
  {"unknown key far from all", "colour = blue\n", {"f:1: unknown setting `colour`; line skipped"}},
  {"not a number", "timeout = soon\n", {"f:1: timeout = soon is not a number; using 4"}, "timeout", "4"},
  {"below the range", "timeout = -3\n", {"timeout = -3 is out of range 1..60; using 1"}, "timeout", "1"},
  {"far above the range", "cache_max_mb = 99999999999999999999999\n", {"is out of range 0..100000; using 100000"},
   "cache_max_mb", "100000"},
  {"unknown language", "language = fr\n", {"language = fr is not one of de, en; using unset"}, "language", ""},
  {"unknown provider", "provider = imdb\n", {"provider = imdb is not one of none, omdb, tmdb; using none"},
   "provider", "none"},
  {"provider without its key", "provider = tmdb\n", {"f: provider = tmdb needs `tmdb_token`"}},
  {"online step longer than the lookup", "provider = omdb\nomdb_key = k\ntimeout = 2\nonline_timeout_ms = 2000\n",
   {"online_timeout_ms = 2000 is not below timeout (2 s)"}},
  {"every problem is listed", "timeout = x\nfoo\nprovider = omdb\n",
   {"f:1: timeout = x", "f:2: expected", "needs `omdb_key`"}},
};

class SettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReportsEachProblemAndUsesASoundValue)
{
  const SettingsCase &c = GetParam();
  Settings s;
  std::vector<Problem> p = cinetrove::parse_settings(c.text, "f", s);
  for (Problem &x : cinetrove::cross_check(s, "f"))
    p.push_back(x);
  ASSERT_EQ(p.size(), c.problems.size()) << (p.empty() ? "" : p[0].str());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_NE(p[i].str().find(c.problems[i]), std::string::npos) << p[i].str();
  }
  if (c.key) {
    EXPECT_EQ(s.get(c.key), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFile, testing::ValuesIn(kSettings),
                         testsupport::NameBy<&SettingsCase::what>());

TEST(Settings, NewKeysHaveTheirDefaults)
{
  Settings s;
  EXPECT_EQ(s.choices, "/var/lib/vdr/cinetrove/choices");
  EXPECT_EQ(s.full_every_days, 7);
  EXPECT_EQ(s.max_download_mib, 4096);
  EXPECT_EQ(s.get("full_every_days"), "7");
}

// The old name is read while it is the only one, with one note; the new
// name wins when both exist; an explicit file must exist.
TEST(Settings, WhichFileIsRead)
{
  TempDir etc;
  const char *env = std::getenv("CINETROVE_CONF");
  std::string saved = env ? env : "";
  unsetenv("CINETROVE_CONF");
  auto src = cinetrove::locate_settings("", etc.path());
  EXPECT_EQ(src.path, etc / "cinetrove-search.conf");
  EXPECT_FALSE(src.old_name);
  EXPECT_TRUE(cinetrove::load_settings(src).problems.empty()) << "no file at all: the defaults, quietly";

  fixture::write_file(etc / "cinetrove.conf", "timeout = 2\n");
  src = cinetrove::locate_settings("", etc.path());
  EXPECT_EQ(src.path, etc / "cinetrove.conf");
  auto old = cinetrove::load_settings(src);
  EXPECT_EQ(old.settings.timeout, 2);
  ASSERT_EQ(old.problems.size(), 1u);
  EXPECT_NE(old.problems[0].str().find("rename"), std::string::npos);

  fixture::write_file(etc / "cinetrove-search.conf", "timeout = 3\n");
  src = cinetrove::locate_settings("", etc.path());
  EXPECT_EQ(src.path, etc / "cinetrove-search.conf");
  EXPECT_EQ(src.ignored, etc / "cinetrove.conf");
  EXPECT_EQ(cinetrove::load_settings(src).settings.timeout, 3);

  setenv("CINETROVE_CONF", (etc / "cinetrove.conf").c_str(), 1);
  EXPECT_EQ(cinetrove::locate_settings("", etc.path()).path, etc / "cinetrove.conf");
  EXPECT_EQ(cinetrove::locate_settings(etc / "other.conf", etc.path()).path, etc / "other.conf");
  EXPECT_THROW(cinetrove::load_settings(cinetrove::locate_settings(etc / "other.conf", etc.path())),
               std::runtime_error);
  if (env)
    setenv("CINETROVE_CONF", saved.c_str(), 1);
  else
    unsetenv("CINETROVE_CONF");
}

// However many problems there are, a lookup says so in one line.
TEST(Settings, ALookupGivesOneLineAboutProblems)
{
  TempDir dir;
  fixture::write_file(dir / "s.conf", "database = " + fixture::standard_index() +
                                          "\ntmdb_key = x\ntimeout = never\nprovider = tmdb\n");
  fixture::Run r = fixture::run({fixture::engine(), "lookup", "Der Pate"}, {"CINETROVE_CONF=" + (dir / "s.conf")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "cinetrove: " + (dir / "s.conf") +
                       ":2: unknown setting `tmdb_key` (did you mean `tmdb_token`?); line skipped and 2 more "
                       "(see `cinetrove-imdb check`)\n");
  r = fixture::run({fixture::engine(), "--config", dir / "missing.conf", "lookup", "Der Pate"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.conf: no such settings file"), std::string::npos) << r.err;
}

// A settings file that is a FIFO must not hold a lookup before its time
// bound is armed.
TEST(Settings, AFifoIsRefused)
{
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "s.conf").c_str(), 0600), 0);
  fixture::Run r = fixture::run({fixture::engine(), "lookup", "Der Pate"}, {"CINETROVE_CONF=" + (dir / "s.conf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("s.conf: not a regular file"), std::string::npos) << r.err;
}

// The committed sample and manual page are what the table makes today.
TEST(Settings, SampleAndManualPageMatchTheTable)
{
  std::string dir = fixture::engine().substr(0, fixture::engine().rfind('/'));
  for (const char *what : {"--sample", "--man"}) {
    fixture::Run r = fixture::run({fixture::engine(), "settings", what});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string file = dir + (what[2] == 's' ? "/cinetrove-search.conf" : "/cinetrove-search.conf.5");
    EXPECT_EQ(r.out, fixture::read_file(file)) << file << " is stale: run `make -C search settings-files`";
  }
}

TEST(Overrides, BadLinesAreReportedAndSkipped)
{
  TempDir dir;
  fixture::write_file(dir / "ov", "# corrections\nNo value here\nBad Id = tt12x\n= tt0000001\n"
                                  "Der Pate = tt0068646\nNie = -\n");
  std::ostringstream err;
  auto e = cinetrove::overrides::find(dir / "ov", "DER PATE", err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, 68646u);
  EXPECT_EQ(err.str(), dir / "ov:2: expected `EPG title = tt0123456` or `EPG title = -`\n" + dir / "ov:3: " +
                           "expected `EPG title = tt0123456` or `EPG title = -`\n" + dir / "ov:4: " +
                           "expected `EPG title = tt0123456` or `EPG title = -`\n");
  std::ostringstream none;
  EXPECT_EQ(cinetrove::overrides::find(dir / "ov", "Nie", none)->id, 0u);
  EXPECT_FALSE(cinetrove::overrides::find(dir / "missing", "Nie", none));

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ostringstream fifo;
  EXPECT_FALSE(cinetrove::overrides::find(dir / "fifo", "Nie", fifo));
  EXPECT_NE(fifo.str().find("not a regular file; no corrections used"), std::string::npos) << fifo.str();
}

} // namespace
