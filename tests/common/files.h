// files.h: whole-file helpers and temporary directories for the tests
//
// Bench faults (a file that cannot be written) throw std::runtime_error,
// which gtest reports as a failure of the test.

#ifndef CINETROVE_TESTS_FILES_H
#define CINETROVE_TESTS_FILES_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The whole file; "" (and *exists false) when it cannot be opened.
std::string ReadFile(const std::string &path, bool *exists = nullptr);
// Creates or truncates path and writes all bytes.
void WriteFile(const std::string &path, const std::string &bytes);
// The same, then mode 0755: a script or stand-in program.
void WriteExecutable(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);   // lstat: a dangling link exists
std::vector<std::string> ListDir(const std::string &dir);  // names, sorted, without dot files
void MakeDir(const std::string &path, mode_t mode = 0755);  // an existing one is fine
void RemoveTree(const std::string &path);   // files, links and folders; links not followed
// The fields of one line of a tab-separated file: "a\t\tb" gives "a", "", "b".
std::vector<std::string> SplitTabs(const std::string &line);

// A fresh folder /tmp/<prefix>.XXXXXX, removed with its contents by the
// destructor unless the environment variable keepVar is set (then its path
// goes to stderr).
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "cinetrove-test", const char *keepVar = "CINETROVE_TEST_KEEP");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
  const char *keepVar_;
};

} // namespace testsupport

#endif
