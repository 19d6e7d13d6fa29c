// main.cc: gtest main of the end-to-end bench
//
// Lookups read and write the fixed paths /tmp/moviedata and /tmp/img.jpg,
// which every developer's test run on this machine shares, so the whole run
// holds an exclusive lock on /tmp/cinetrove-lookup.lock.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include "harness.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  int fd = open("/tmp/cinetrove-lookup.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX) < 0) {
     fprintf(stderr, "can't lock /tmp/cinetrove-lookup.lock: %s\n", strerror(errno));
     return 1;
     }
  e2e::RemoveSharedFiles(); // whatever an interrupted run left behind
  int r = RUN_ALL_TESTS();
  close(fd);
  return r;
}
