// main.cc: runs the engine and script tests while holding the lock that
// guards the fixed paths /tmp/moviedata and /tmp/img.jpg, which every
// developer's tests on this machine share.
#include "lock.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  testsupport::LookupLock lock("search_tests");
  return RUN_ALL_TESTS();
}
