// checks.h: assertions every end-to-end test makes about the vdr it ran

#ifndef CINETROVE_E2E_CHECKS_H
#define CINETROVE_E2E_CHECKS_H

#include "harness.h"
#include <gtest/gtest.h>

#include <memory>

namespace e2e {

// vdr is still running and its lock checker has not complained.
inline void ExpectHealthy(Vdr &vdr)
{
  EXPECT_TRUE(vdr.Alive()) << "vdr ended; stderr:\n" << vdr.Stderr();
  EXPECT_EQ(vdr.Stderr().find("invalid lock sequence"), std::string::npos) << vdr.Stderr();
}

// The same, then vdr ends on SIGTERM with exit status 0.
inline void ExpectCleanExit(Vdr &vdr)
{
  ExpectHealthy(vdr);
  EXPECT_EQ(vdr.Stop(), 0) << vdr.Stderr();
}

// A suite of lookups on one vdr started in the suite's SetUpTestSuite:
// each test begins with no shared files and the fake script answering
// "Film text", and ends with vdr healthy and its menu closed.
class SharedVdrTest : public testing::Test {
protected:
  static inline std::unique_ptr<Vdr> vdr;
  static void TearDownTestSuite() { vdr.reset(); }
  void SetUp() override
  {
    RemoveSharedFiles();
    vdr->FakeReset();
    vdr->FakeSet("moviedata", "Film text\n");
  }
  void TearDown() override
  {
    ExpectHealthy(*vdr);
    vdr->CloseMenu();
    RemoveSharedFiles();
  }
};

} // namespace e2e

#endif
