// output.cc: atomic, link-safe output files.
#include "output.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cinetrove::output {

void write_atomic(const std::string &path, std::string_view data)
{
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string tmpl = dir + "/.cinetrove-XXXXXX";
  // mkstemp creates with O_EXCL and mode 0600: nobody else's file or link.
  int fd = mkstemp(tmpl.data());
  if (fd < 0)
    throw std::runtime_error(dir + ": cannot create a temporary file: " + std::strerror(errno));
  const char *p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      unlink(tmpl.c_str());
      throw std::runtime_error(path + ": write failed: " + std::strerror(e));
    }
    p += n;
    left -= size_t(n);
  }
  fchmod(fd, 0600);
  bool closed = close(fd) == 0;
  bool renamed = closed && rename(tmpl.c_str(), path.c_str()) == 0;
  // An empty folder left at PATH (by a crashed tool) would block every
  // answer; one that is not empty, or not ours, stays and we fail.
  if (closed && !renamed && errno == EISDIR && rmdir(path.c_str()) == 0)
    renamed = rename(tmpl.c_str(), path.c_str()) == 0;
  if (!renamed) {
    int e = errno;
    unlink(tmpl.c_str());
    throw std::runtime_error(path + ": cannot replace: " + std::strerror(e));
  }
}

void remove(const std::string &path)
{
  unlink(path.c_str());
}

} // namespace cinetrove::output
