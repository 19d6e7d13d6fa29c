// checks.h: assertions every end-to-end test makes about the vdr it ran

#ifndef CINETROVE_E2E_CHECKS_H
#define CINETROVE_E2E_CHECKS_H

#include "harness.h"
#include <gtest/gtest.h>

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

} // namespace e2e

#endif
