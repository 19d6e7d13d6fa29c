// lock.cc: the lock on the shared lookup paths

#include "lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

const char *const kLookupLock = "/tmp/cinetrove-lookup.lock";
const char *const kLockHeld = "CINETROVE_TEST_LOCK_HELD";

namespace {

// True when a descriptor we inherited is open on the lock file and holds
// it: flock() on the same open file description succeeds, on another one
// it would wait.
bool InheritedHolds()
{
  DIR *d = opendir("/proc/self/fd");
  if (!d)
    return false;
  bool held = false;
  while (dirent *e = readdir(d)) {
    int fd = atoi(e->d_name);
    char target[256];
    ssize_t n = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof(target) - 1);
    if (n <= 0 || fd == dirfd(d))
      continue;
    target[n] = 0;
    if (strcmp(target, kLookupLock) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

} // namespace

LookupLock::LookupLock(const std::string &who)
{
  const char *marker = getenv(kLockHeld);
  if ((marker && strcmp(marker, "1") == 0) || InheritedHolds())
    return;
  fd = open(kLookupLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot open ") + kLookupLock + ": " + strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    fprintf(stderr, "%s: waiting for %s held by another test run (if you hold it yourself, set %s=1)\n",
            who.c_str(), kLookupLock, kLockHeld);
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR)
        throw std::runtime_error(std::string("cannot lock ") + kLookupLock + ": " + strerror(errno));
  }
  setenv(kLockHeld, "1", 1);  // for our own children, e.g. a suite a bench starts
}

LookupLock::~LookupLock()
{
  if (fd >= 0) {
    close(fd);
    unsetenv(kLockHeld);
  }
}

} // namespace testsupport
