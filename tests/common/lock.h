// lock.h: the lock on the shared lookup paths
//
// The plugin's answer files /tmp/moviedata and /tmp/img.jpg are fixed, so
// every test run on the machine that looks something up holds
// /tmp/cinetrove-lookup.lock (flock, exclusive). tests/run takes it once and
// sets CINETROVE_TEST_LOCK_HELD=1 for its children; a suite binary, bench or
// demo started on its own takes it here.

#ifndef CINETROVE_TESTS_LOCK_H
#define CINETROVE_TESTS_LOCK_H

#include <string>

namespace testsupport {

extern const char *const kLookupLock;  // "/tmp/cinetrove-lookup.lock"
extern const char *const kLockHeld;    // "CINETROVE_TEST_LOCK_HELD"

// Holds the lock for its lifetime. Does nothing when the marker is set or
// when one of our inherited descriptors already holds it (as under
// `flock /tmp/cinetrove-lookup.lock PROGRAM`). Says on stderr, with who's
// name, when it has to wait. Throws std::runtime_error if it cannot lock.
class LookupLock {
public:
  explicit LookupLock(const std::string &who);
  ~LookupLock();
  LookupLock(const LookupLock &) = delete;
  LookupLock &operator=(const LookupLock &) = delete;

private:
  int fd = -1;
};

} // namespace testsupport

#endif
