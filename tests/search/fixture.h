// fixture.h: a small invented dataset in IMDb's file layout, and helpers to
// write it, build an index from it and run the engine and the script.
#ifndef CINETROVE_TESTS_FIXTURE_H
#define CINETROVE_TESTS_FIXTURE_H

#include "files.h"
#include "process.h"

#include <map>
#include <string>
#include <vector>

namespace fixture {

/// Lines of each dataset file, header first, keyed by file name.
using Files = std::map<std::string, std::vector<std::string>>;

/// The shared fixture: remakes, sequels, German titles, an episode, a short
/// and an adult title that must lose, a running series.
Files standard();

/// A fresh empty folder under /tmp, removed by the destructor.
using testsupport::TempDir;

/// Writes each file gzipped into DIR.
void write(const Files &files, const std::string &dir);

/// The shared whole-file helpers under the engine tests' names.
inline std::string read_file(const std::string &path) { return testsupport::ReadFile(path); }
inline void write_file(const std::string &path, const std::string &data) { testsupport::WriteFile(path, data); }
/// The names in DIR other than "." and "..", sorted.
std::vector<std::string> listing(const std::string &dir);

/// The index built once from standard(), shared by all tests.
const std::string &standard_index();

using Run = testsupport::RunResult;

/// Runs ARGV (no shell) with extra environment ENV, stdin /dev/null.
inline Run run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
{
  testsupport::ProcessOptions o;
  o.env = env;
  return testsupport::Run(argv, o);
}

/// Where the build put the engine and the script.
std::string engine();
std::string script();

} // namespace fixture

#endif
