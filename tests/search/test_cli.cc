// test_cli.cc: the command line's habits: usage errors, help and version.
#include "fixture.h"
#include "names.h"

#include <gtest/gtest.h>

namespace {

// `args` leaves out the program's name, which the test puts in front. An empty `out` or `err` is a
// demand for silence on that stream, not a check left out.
struct CliCase {
  const char *what;
  std::vector<std::string> args;
  int status;
  const char *out;  // expected at the start of stdout ("" : empty)
  const char *err;  // expected in stderr ("" : empty)
};

const CliCase kCli[] = {
  {"unknown command", {"bogus"}, 1, "", "cinetrove-imdb: unknown command bogus\nusage: cinetrove-imdb"},
  {"no command", {}, 1, "", "usage: cinetrove-imdb [OPTIONS] COMMAND"},
  {"help", {"--help"}, 0, "usage: cinetrove-imdb [OPTIONS] COMMAND", ""},
  {"lookup help", {"lookup", "--help"}, 0, "usage: cinetrove-imdb [OPTIONS] lookup TITLE\n", ""},
  {"import help", {"import", "--help"}, 0, "usage: cinetrove-imdb [OPTIONS] import DIR\n", ""},
  {"update help", {"update", "--help"}, 0, "usage: cinetrove-imdb [OPTIONS] update\n", ""},
  {"script help", {"script", "--help"}, 0, "usage: cinetrove-imdb [OPTIONS] script TITLE KEYWORD\n", ""},
  {"wrong argument count", {"lookup", "a", "b"}, 1, "", "cinetrove-imdb: lookup takes TITLE\nusage:"},
  {"unknown option", {"--bogus", "lookup", "x"}, 1, "", "unrecognized option"},
  {"version", {"--version"}, 0, "cinetrove-imdb 0.", ""},
};

class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, SaysWhatIsWrongOrHelps)
{
  const CliCase &c = GetParam();
  std::vector<std::string> argv{fixture::engine()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // No configuration exists at this path, so the machine's own settings cannot change the result,
  // and help and usage errors must work without any.
  fixture::Run r = fixture::run(argv, {"CINETROVE_CONF=/nonexistent/cinetrove-search.conf"});
  EXPECT_EQ(r.status, c.status) << r.err;
  // Output must begin with the text, so "cinetrove-imdb 0." accepts any 0.x version. Errors below
  // may hold it anywhere, because other words can precede it.
  if (*c.out) {
    EXPECT_EQ(r.out.find(c.out), 0u) << r.out;
  }
  else {
    EXPECT_EQ(r.out, "");
  }
  if (*c.err) {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  else {
    EXPECT_EQ(r.err, "");
  }
}

// The prefix makes these tests "Cli/Cli", a suite apart from the plain "Cli" of the TEST below.
INSTANTIATE_TEST_SUITE_P(Cli, Cli, testing::ValuesIn(kCli), testsupport::NameBy<&CliCase::what>());

// Both programs tell the same version, the plugin's.
TEST(Cli, LeanProgramHasTheSameVersion)
{
  // The lean program is expected beside the full one. 14 is the length of "cinetrove-imdb", and
  // searching from the end leaves a folder of that name in the path alone.
  std::string lean = fixture::engine();
  lean.replace(lean.rfind("cinetrove-imdb"), 14, "cinetrove-lookup");
  fixture::Run full = fixture::run({fixture::engine(), "--version"});
  fixture::Run small = fixture::run({lean, "--version"});
  // The names before the first space differ, so only the rest is compared.
  EXPECT_EQ(small.out.substr(small.out.find(' ')), full.out.substr(full.out.find(' ')));
  EXPECT_EQ(small.out.find("cinetrove-lookup "), 0u) << small.out;
  // The lean program hands the other commands over to the full one.
  EXPECT_EQ(fixture::run({lean, "update", "--help"}).out.find("usage: cinetrove-imdb [OPTIONS] update\n"), 0u);
}

} // namespace
