/*
 * test_runner.c: unit tests of the script runner
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "../../runner.h"
#include "files.h"
#include "process.h"
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long NowMs(void)
{
  struct timespec ts;
  // The monotonic clock does not jump when the system time is set, so the difference of two
  // readings is a true duration.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

class Runner : public ::testing::Test {
protected:
  testsupport::TempDir tmp { "cinetrove-runner" };
  const std::string dir = tmp.path();
  std::vector<std::string> env = { "PATH=/usr/bin:/bin", "OUT=" + dir };
};

} // namespace

TEST(ScriptEnvironment, DropsEveryOwnVariableAndAddsTheValues)
{
  // Names are matched whole, up to the '=', so CINETROVE_SHORTTEXTS stays although
  // CINETROVE_SHORTTEXT goes. An own variable that gets no new value disappears altogether.
  const char *environ[] = {
    "PATH=/usr/bin",
    "CINETROVE_SHORTTEXT=inherited",
    "CINETROVE_CONF=/etc/vdr/cinetrove.conf",
    "CINETROVE_SHORTTEXTS=not ours",
    "CINETROVE_CHOICE=3",
    "CINETROVE_MOVIEDATA=/home/x/answer",
    "CINETROVE_IMG=/home/x/img",
    "CINETROVE_PROC=/fake/proc",
    "CINETROVE_DEADLINE_MS=999999",
    "CINETROVE_DESCRIPTION=",
    "CINETROVE_DURATION=1",
    "CINETROVE_START=2",
    "CINETROVE_CHANNEL=3",
    "CINETROVE_CHANNEL",          // no '=': not a variable of that name
    "LANG=C.UTF-8",
    NULL
    };
  std::vector<std::string> expected = {
    "PATH=/usr/bin", "CINETROVE_CONF=/etc/vdr/cinetrove.conf", "CINETROVE_SHORTTEXTS=not ours",
    "CINETROVE_CHANNEL", "LANG=C.UTF-8", "CINETROVE_DESCRIPTION=a=b\nc", "CINETROVE_DEADLINE_MS=20000",
    };
  EXPECT_EQ(ScriptEnvironment(environ, { { "CINETROVE_DESCRIPTION", "a=b\nc" }, { "CINETROVE_DEADLINE_MS", "20000" } }), expected);
  const char *empty[] = { NULL };
  EXPECT_EQ(ScriptEnvironment(empty, {}), std::vector<std::string>());
  size_t n = 0;
  while (ScriptVariables[n])
        n++;
  // These are the ten names dropped above. A name added to the table fails here until the count is
  // raised, and then belongs in the list above too.
  EXPECT_EQ(n, 10u);
}

TEST_F(Runner, TheScriptSeesExactlyItsEnvironment)
{
  const std::string value = "It's \"quoted\" $HOME `id` $(id) ;\nsecond line\t\xc3\xa4";
  env.push_back("CINETROVE_DESCRIPTION=" + value);
  tScriptRun Run = RunScriptCommand("printf '%s' \"$CINETROVE_DESCRIPTION\" > \"$OUT/value\"; env > \"$OUT/env\"", env);
  EXPECT_FALSE(Run.timedOut);
  EXPECT_EQ(Run.status, 0);
  EXPECT_EQ(testsupport::ReadFile(dir + "/value"), value);
  std::string all = testsupport::ReadFile(dir + "/env");
  // The shell may add variables such as PWD, so the output is not compared whole. HOME is not in
  // env and would have to come from the test's own environment.
  EXPECT_EQ(all.find("HOME="), std::string::npos) << all;
  EXPECT_NE(all.find("OUT=" + dir), std::string::npos) << all;
}

TEST_F(Runner, KeepsTheRawWaitStatus)
{
  // The exit code sits in the second byte, so "exit 7" gives 1792; 127 is the shell's code for a
  // command it cannot find.
  struct { const char *command; int status; } cases[] = {
    { "exit 0", 0 }, { "exit 1", 256 }, { "exit 2", 512 }, { "exit 7", 7 << 8 }, { "nonexistent-command-xyz", 127 << 8 },
    };
  for (auto &c : cases)
      EXPECT_EQ(RunScriptCommand(c.command, env).status, c.status) << c.command;
  int Status = RunScriptCommand("kill -KILL $$", env).status;
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;
}

TEST_F(Runner, NoDescriptorAboveTwoAndAGroupOfItsOwn)
{
  int fd = open("/dev/null", O_RDONLY); // deliberately inheritable
  ASSERT_GE(fd, 3);
  // A second descriptor far above the first catches a runner that closes just the low numbers.
  ASSERT_EQ(dup2(fd, 900), 900);
  // The loop writes down each descriptor it still finds, so with none left the fd file is not even
  // created. Field 5 of stat is the process group.
  std::string command = "for n in " + std::to_string(fd) + " 900; do [ -e /proc/$$/fd/$n ] && echo $n >> \"$OUT/fd\"; done; "
                        "cut -d' ' -f5 /proc/$$/stat > \"$OUT/pgrp\"; echo $$ > \"$OUT/pid\"";
  EXPECT_EQ(RunScriptCommand(command.c_str(), env).status, 0);
  close(fd);
  close(900);
  EXPECT_EQ(testsupport::ReadFile(dir + "/fd"), "") << "descriptors left open";
  // Equal ids mean the shell leads its own group, so a signal to that group does not hit the
  // caller.
  EXPECT_EQ(testsupport::ReadFile(dir + "/pgrp"), testsupport::ReadFile(dir + "/pid"));
  EXPECT_NE(testsupport::ReadFile(dir + "/pgrp"), std::to_string(getpgrp()) + "\n");
}

// Past the bound the whole group ends, also what ignores SIGTERM, and also
// when the caller blocks the signals it sends.
TEST_F(Runner, TheBoundEndsTheWholeGroup)
{
  // An ignored signal stays ignored in child processes, so in the second row the sleep outlives
  // SIGTERM too.
  struct { const char *command; int signal; } cases[] = {
    { "sleep 30 & echo $! > \"$OUT/child\"; wait", SIGTERM },
    { "trap '' TERM; sleep 30 & echo $! > \"$OUT/child\"; while :; do wait; done", SIGKILL },
    };
  sigset_t Term, Old;
  sigemptyset(&Term);
  sigaddset(&Term, SIGTERM);
  // The signal mask passes through fork and exec. Unless it is reset for the script, SIGTERM stays
  // pending and the first row ends with SIGKILL.
  pthread_sigmask(SIG_BLOCK, &Term, &Old);
  for (auto &c : cases) {
      SCOPED_TRACE(c.command);
      // A pid left by the row before could otherwise pass the check below.
      unlink((dir + "/child").c_str());
      long t0 = NowMs();
      tScriptRun Run = RunScriptCommand(c.command, env, 300, 300);
      long took = NowMs() - t0;
      EXPECT_TRUE(Run.timedOut);
      EXPECT_TRUE(WIFSIGNALED(Run.status) && WTERMSIG(Run.status) == c.signal) << Run.status;
      EXPECT_GE(took, 300);
      // The limit lies far below the 30 seconds of the sleep, so a runner that waits for the child
      // fails.
      EXPECT_LT(took, 3000);
      pid_t child = atoi(testsupport::ReadFile(dir + "/child").c_str());
      ASSERT_GT(child, 0);
      EXPECT_FALSE(testsupport::PidRunning(child)) << "the script's child still runs";
      }
  pthread_sigmask(SIG_SETMASK, &Old, NULL);
  tScriptRun Quick = RunScriptCommand("exit 3", env, 300, 300);
  EXPECT_FALSE(Quick.timedOut);
  EXPECT_EQ(Quick.status, 3 << 8);
}
