// files.cc: whole-file helpers and temporary directories

#include "files.h"

#include <algorithm>
#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Reads and writes whole files, lists and removes folders, and keeps a temporary folder that
// cleans up after itself, straight on POSIX calls. The writers, MakeDir and the TempDir
// constructor report failure through Fail, which builds its message from errno, so errno must
// still belong to the failed call. ReadFile, FileExists and ListDir answer through their results
// instead.
[[noreturn]] void Fail(const std::string &what, const std::string &path)
{
  throw std::runtime_error(what + " " + path + ": " + strerror(errno));
}

} // namespace

std::string ReadFile(const std::string &path, bool *exists)
{
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (exists)
    *exists = fd >= 0;
  std::string r;
  if (fd < 0)
    return r;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    r.append(buf, size_t(n));
  }
  close(fd);
  return r;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("cannot write", path);
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; EIO keeps Fail from printing a stale reason.
      if (n == 0)
        errno = EIO;
      // close() may change errno, so the cause is carried across it.
      int e = errno;
      close(fd);
      errno = e;
      Fail("cannot write", path);
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0)
    Fail("cannot write", path);
}

void WriteExecutable(const std::string &path, const std::string &bytes)
{
  WriteFile(path, bytes);
  // open() applies its mode only to a file it creates, and less the umask; chmod covers an
  // existing file too.
  if (chmod(path.c_str(), 0755) != 0)
    Fail("cannot make executable", path);
}

bool FileExists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string &dir)
{
  std::vector<std::string> r;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        r.push_back(e->d_name);
    closedir(d);
  }
  std::sort(r.begin(), r.end());
  return r;
}

void MakeDir(const std::string &path, mode_t mode)
{
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    Fail("cannot make", path);
}

void RemoveTree(const std::string &path)
{
  // FTW_DEPTH visits a folder after its contents, so remove() finds it empty.
  nftw(path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> SplitTabs(const std::string &line)
{
  std::vector<std::string> r;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    // For "a\t" start becomes 2, the line's length, where substr still yields a last empty field.
    r.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos)
      return r;
    start = t + 1;
  }
}

TempDir::TempDir(const std::string &prefix, const char *keepVar) : keepVar_(keepVar)
{
  std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
  // mkdtemp writes the real name over the X's in tmpl.
  if (!mkdtemp(tmpl.data()))
    Fail("cannot make", tmpl);
  path_ = tmpl;
}

TempDir::~TempDir()
{
  if (getenv(keepVar_))
    fprintf(stderr, "kept %s\n", path_.c_str());
  else
    RemoveTree(path_);
}

} // namespace testsupport
