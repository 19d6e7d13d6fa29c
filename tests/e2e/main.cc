// main.cc: gtest main of the end-to-end bench
//
// Lookups read and write the fixed paths /tmp/moviedata and /tmp/img.jpg,
// which every developer's test run on this machine shares, so the whole run
// holds the lookup lock.

#include "harness.h"
#include "lock.h"
#include <gtest/gtest.h>
#include <signal.h>

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  testsupport::LookupLock lock("e2e_tests");
  e2e::RemoveSharedFiles(); // whatever an interrupted run left behind
  return RUN_ALL_TESTS();
}
