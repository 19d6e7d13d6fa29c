// test_check.cc: `cinetrove-imdb check` names each problem on one line.
#include "fixture.h"
#include "names.h"

#include "check.h"
#include "config.h"
#include "fsutil.h"
#include "importer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>
#include <optional>
#include <sstream>

namespace {

using fixture::TempDir;

// A setup that passes: an index, its dataset and choices folders, no provider.
class Check : public testing::Test {
protected:
  // Runs before every test, so each starts from the same passing state, whatever an earlier one
  // broke.
  void SetUp() override
  {
    for (const char *d : {"index", "datasets", "choices"})
      mkdir((dir / d).c_str(), 0755);
    // A copy, because several cases delete, cut or overwrite the index, and the original is shared
    // by all tests in the process. Writing it now also gives it today's date.
    fixture::write_file(dir / "index/imdb.sqlite", fixture::read_file(fixture::standard_index()));
  }

  // The slash binds tighter than the plus, so each path is joined before it is added to the text.
  // The online folder is named but never made: without a provider that is no problem, which is why
  // the case for it sets one.
  std::string good() const
  {
    return "database = " + dir / "index/imdb.sqlite" + "\ndataset_dir = " + dir / "datasets" +
           "\nchoices = " + dir / "choices/choices" + "\ncache_dir = " + dir / "online" + "\n";
  }

  // The report on GOOD followed by EXTRA (@ for the test's folder); the
  // number of problems.
  int check(std::string extra, std::string &report, cinetrove::check::Options opt = {})
  {
    // The folder's name is known only at run time, so the tables write @ and each one is replaced
    // here.
    for (size_t at; (at = extra.find('@')) != std::string::npos;)
      extra.replace(at, 1, dir.path());
    // EXTRA comes after the good lines, so a key it repeats takes the place of the good value. The
    // cases that change database or dataset_dir rely on this.
    fixture::write_file(dir / "settings.conf", good() + extra);
    cinetrove::SettingsSource src;
    src.path = dir / "settings.conf";
    std::ostringstream out;
    // Unless the test chose a folder of its own, the default is swapped for one that does not
    // exist. Otherwise the state of the machine's own timer would change the number of problems.
    if (opt.systemd_dir == cinetrove::check::Options().systemd_dir)
      opt.systemd_dir = dir / "no-systemd";
    int n = cinetrove::check::run(cinetrove::load_settings(src), out, opt);
    report = out.str();
    return n;
  }

  TempDir dir;
};

TEST_F(Check, GoodSettingsHaveNoProblems)
{
  std::string report;
  EXPECT_EQ(check("", report), 0) << report;
  EXPECT_NE(report.find("index: " + dir / "index/imdb.sqlite" + ", built today"), std::string::npos) << report;
  EXPECT_NE(report.find("timer: cinetrove-imdb-update.timer unknown (systemd does not run here)"), std::string::npos);
  // Searching from size - 2 steps over the final newline, so the substring is the last line with
  // its line end. For "a\nb\n" that is "b\n".
  EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1), "no problems found\n");
}

// One way to break the good setup, by settings, by a change on disk or by both. Rows that need no
// change on disk leave setup out, and the test then skips it.
struct BadCase {
  const char *what;
  const char *settings;  // after the good ones; @ stands for the test's folder
  const char *line;      // the one problem's line contains this
  std::function<void(const std::string &dir)> setup = nullptr;
};

// Half the file keeps the SQLite header but loses later pages, so it still looks like a database.
// The case that writes "hello" covers a file that never was one.
void truncate_index(const std::string &dir)
{
  std::string db = dir + "/index/imdb.sqlite";
  std::string whole = fixture::read_file(db);
  fixture::write_file(db, whole.substr(0, whole.size() / 2));
}

// Each row must cause exactly one problem, so a row that needs a provider also gives its key.
// Limits are tested at their edge: 2000 ms equals the timeout of 2 s and is therefore not below
// it.
const BadCase kBad[] = {
  {"unknown key", "tmdb_key = abc\n", "unknown setting `tmdb_key` (did you mean `tmdb_token`?)"},
  {"not a number", "timeout = soon\n", "timeout = soon is not a number; using 4"},
  {"out of range", "timeout = -3\n", "timeout = -3 is out of range 1..60; using 1"},
  {"not one of the choices", "language = fr\n", "language = fr is not one of de, en; using unset"},
  {"provider without its key", "provider = tmdb\n", "provider = tmdb needs `tmdb_token`"},
  {"online step not below the timeout", "provider = omdb\nomdb_key = k\ntimeout = 2\nonline_timeout_ms = 2000\n",
   "online_timeout_ms = 2000 is not below timeout (2 s)"},
  {"index folder missing", "database = /nonexistent/x\n", "database = /nonexistent/x: the folder /nonexistent does not exist"},
  {"no index yet", "", "no index yet; tonight's update builds it, or now: runuser -u vdr -- cinetrove-imdb update",
   [](const std::string &d) { unlink((d + "/index/imdb.sqlite").c_str()); }},
  {"damaged index", "", "the index is damaged: ", truncate_index},
  {"not an index", "", "the index is damaged: ",
   [](const std::string &d) { fixture::write_file(d + "/index/imdb.sqlite", "hello"); }},
  {"old index", "", "the index is 30 days old; the nightly update seems to fail",
   [](const std::string &d) {
     // The age is 30 days and 10 minutes. Counted in whole days that gives 30, and the extra
     // minutes keep it clear of the day boundary.
     time_t t = time(nullptr) - 30 * 86400 - 600;
     struct utimbuf u = {t, t};
     utime((d + "/index/imdb.sqlite").c_str(), &u);
   }},
  // A file where a folder should be: not even root can make the folder.
  {"dataset folder cannot be made", "dataset_dir = @/settings.conf/datasets\n",
   "/settings.conf/datasets: the dataset folder does not exist and root cannot create it; fix: mkdir -p "},
  {"cache folder cannot be made", "provider = omdb\nomdb_key = k\ncache_dir = @/settings.conf/online\n",
   "/settings.conf/online: the online cache folder does not exist"},
  {"choices folder cannot be made", "choices = @/settings.conf/choices/choices\n",
   "/settings.conf/choices: the choices folder does not exist"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one Check already has.
class CheckBad : public Check, public testing::WithParamInterface<BadCase> {};

// The change on disk runs after SetUp and before check() writes settings.conf. Three rows use that
// file as if it were a folder, which works because it exists by the time the report is made.
TEST_P(CheckBad, OneLineNamesTheProblem)
{
  const BadCase &c = GetParam();
  if (c.setup)
    c.setup(dir.path());
  std::string report;
  // Exactly 1, so one fault may not draw further complaints after it, such as a damaged index that
  // is also reported as missing.
  EXPECT_EQ(check(c.settings, report), 1) << report;
  EXPECT_NE(report.find(c.line), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1), "1 problem found\n");
}

INSTANTIATE_TEST_SUITE_P(Check, CheckBad, testing::ValuesIn(kBad), testsupport::NameBy<&BadCase::what>());

TEST_F(Check, IndexBeingBuiltIsSaid)
{
  unlink((dir / "index/imdb.sqlite").c_str());
  // Holds the lock until the test ends, under the path that the index code itself names. The index
  // has to be gone too, as the message is about one that does not exist yet.
  cinetrove::fs::FileLock building(cinetrove::index::lock_path(dir / "index/imdb.sqlite"));
  std::string report;
  EXPECT_EQ(check("", report), 1);
  EXPECT_NE(report.find("no index yet; it is being built right now"), std::string::npos) << report;
}

// What the update, run as the index folder's owner, could not replace.
TEST_F(Check, FilesTheOwnerCannotReplaceAreNamedWithTheFix)
{
  // Only root may give files to another user, so without it the setup below is impossible.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  // Other users must be able to pass through the test's folder, or nobody could not reach the
  // index at all.
  chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(chown((dir / "index").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((dir / "choices").c_str(), 65534, 65534), 0);
  std::string report;
  // The dataset folder and the index file still belong to root, which makes two. The choices
  // folder was handed over as well, so it does not add a third.
  EXPECT_EQ(check("", report), 2) << report;
  std::string idx = dir / "index/imdb.sqlite", ds = dir / "datasets";
  EXPECT_NE(report.find(ds + ": the dataset folder belongs to root and nobody cannot write it; fix: chown nobody:nogroup " + ds),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("imdb.sqlite (root) cannot be replaced by nobody; fix: chown nobody:nogroup " + idx),
            std::string::npos)
      << report;
}

// A stub systemctl answers is-enabled.
TEST_F(Check, TimerState)
{
  struct Case {
    const char *state;
    int problems;
    const char *line;
  } cases[] = {
    {"enabled", 0, "timer: cinetrove-imdb-update.timer enabled\n"},
    {"disabled", 1, "timer: cinetrove-imdb-update.timer is disabled, so the index is not updated at night; "
                    "fix: systemctl enable --now cinetrove-imdb-update.timer\n"},
  };
  // An existing folder here makes the check ask systemctl. In the other tests it is absent, and
  // the timer is reported as unknown.
  mkdir((dir / "systemd").c_str(), 0755);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    std::string stub = dir / "systemctl";
    // The stub prints the state only for the exact arguments is-enabled and the timer's name, so a
    // different call gets no answer. It exits with 0 for "disabled" too, where the real systemctl
    // does not, so the report must follow the printed word.
    fixture::write_file(stub, std::string("#!/bin/sh\n[ \"$1 $2\" = \"is-enabled cinetrove-imdb-update.timer\" ] && echo ") +
                                  c.state + "\n");
    chmod(stub.c_str(), 0755);
    cinetrove::check::Options opt;
    opt.systemd_dir = dir / "systemd";
    opt.systemctl = stub;
    std::string report;
    EXPECT_EQ(check("", report, opt), c.problems) << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
}

// Both names exist: the new one is read, and the old one said to be ignored.
TEST_F(Check, OldSettingsFileIgnoredIsSaid)
{
  std::string etc = dir / "etc";
  mkdir(etc.c_str(), 0755);
  fixture::write_file(etc + "/cinetrove-search.conf", good());
  fixture::write_file(etc + "/cinetrove.conf", "timeout = 9\n");
  // A CINETROVE_CONF from the caller's environment would stand in the way of the search in etc.
  // The value is copied first, as the pointer from getenv need not survive unsetenv, and it is put
  // back once the file has been located.
  std::optional<std::string> saved;
  if (const char *v = std::getenv("CINETROVE_CONF"))
    saved = v;
  unsetenv("CINETROVE_CONF");
  cinetrove::SettingsSource src = cinetrove::locate_settings("", etc);
  if (saved)
    setenv("CINETROVE_CONF", saved->c_str(), 1);
  cinetrove::check::Options opt;
  // This test calls the check directly and not through the fixture's check(), so it has to keep
  // the machine's systemd out by itself.
  opt.systemd_dir = dir / "no-systemd";
  std::ostringstream out;
  EXPECT_EQ(cinetrove::check::run(cinetrove::load_settings(src), out, opt), 1) << out.str();
  EXPECT_NE(out.str().find(etc + "/cinetrove.conf: ignored, as " + etc + "/cinetrove-search.conf is read"),
            std::string::npos)
      << out.str();
}

// From the command line: the exit status, and a --config file that is not there.
TEST_F(Check, CommandExitStatus)
{
  fixture::write_file(dir / "good.conf", good());
  fixture::write_file(dir / "bad.conf", good() + "tmdb_key = abc\n");
  struct Case {
    std::string conf;
    int status;
    const char *text;
  } cases[] = {
    {dir / "good.conf", 0, "no problems found\n"},
    {dir / "bad.conf", 1, "1 problem found\n"},
    {dir / "missing.conf", 1, "missing.conf: no such settings file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conf);
    // A process of its own, since the exit status is what counts: 0 without problems, and 1 both
    // for a problem found and for a settings file that is not there.
    fixture::Run r = fixture::run({fixture::engine(), "--config", c.conf, "check"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Both streams are searched together, so the test does not fix which of them carries a
    // message.
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("see `cinetrove-imdb check`"), std::string::npos) << "check lists them itself";
  }
}

} // namespace
