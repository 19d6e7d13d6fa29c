// main.cc: runs the engine and script tests while holding the lock that
// guards the fixed paths /tmp/moviedata and /tmp/img.jpg, which every
// developer's tests on this machine share.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  int fd = open("/tmp/cinetrove-lookup.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    std::fprintf(stderr, "search_tests: cannot lock /tmp/cinetrove-lookup.lock: %s\n", std::strerror(errno));
    return 2;
  }
  int rc = RUN_ALL_TESTS();
  close(fd);
  return rc;
}
