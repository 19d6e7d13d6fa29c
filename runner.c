/*
 * runner.c: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "runner.h"
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

const char *const ScriptVariables[] = {
  "CINETROVE_SHORTTEXT",
  "CINETROVE_DESCRIPTION",
  "CINETROVE_DURATION",
  "CINETROVE_START",
  "CINETROVE_CHANNEL",
  "CINETROVE_CHOICE",
  "CINETROVE_DEADLINE_MS",
  "CINETROVE_MOVIEDATA",
  "CINETROVE_IMG",
  "CINETROVE_PROC",
  NULL
  };

static bool IsScriptVariable(const char *Entry)
{
  for (const char *const *v = ScriptVariables; *v; v++) {
      size_t n = strlen(*v);
      if (strncmp(Entry, *v, n) == 0 && Entry[n] == '=')
         return true;
      }
  return false;
}

std::vector<std::string> ScriptEnvironment(const char *const *Environ, const tScriptValues &Values)
{
  std::vector<std::string> Env;
  for (const char *const *e = Environ; e && *e; e++) {
      if (!IsScriptVariable(*e))
         Env.push_back(*e);
      }
  for (const auto &v : Values)
      Env.push_back(v.first + "=" + v.second);
  return Env;
}

static long NowMs(void)
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

// Waits at most Ms for the child to end, without reaping it: as long as it
// is not reaped, its process group cannot be taken by another process.
static bool AwaitExit(pid_t Pid, int PidFd, long Ms)
{
  long Deadline = NowMs() + Ms;
  for (;;) {
      siginfo_t Info;
      Info.si_pid = 0;
      if (waitid(P_PID, Pid, &Info, WEXITED | WNOHANG | WNOWAIT) == 0 && Info.si_pid == Pid)
         return true;
      long Left = Deadline - NowMs();
      if (Left <= 0)
         return false;
      if (PidFd >= 0) {
         struct pollfd p = { PidFd, POLLIN, 0 };
         poll(&p, 1, int(Left)); // EINTR just goes round again
         }
      else {
         struct timespec ts = { 0, 2000000 };
         nanosleep(&ts, NULL);
         }
      }
}

static int Reap(pid_t Pid)
{
  int Status;
  while (waitpid(Pid, &Status, 0) < 0) {
        if (errno != EINTR)
           return -1;
        }
  return Status;
}

tScriptRun RunScriptCommand(const char *Command, const std::vector<std::string> &Env, int BoundMs, int GraceMs)
{
  tScriptRun Run = { -1, false };
  // everything the child needs is made before the fork: after it, only
  // async-signal-safe calls
  std::vector<char *> Envp;
  for (const std::string &e : Env)
      Envp.push_back(const_cast<char *>(e.c_str()));
  Envp.push_back(NULL);
  char *Argv[] = { const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(Command), NULL };
  struct rlimit rl;
  int MaxFd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536 ? int(rl.rlim_cur) : 65536;
  pid_t Pid = fork();
  if (Pid < 0)
     return Run;
  if (Pid == 0) {
     setpgid(0, 0);
     sigset_t None;
     sigemptyset(&None);
     sigprocmask(SIG_SETMASK, &None, NULL);
     if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < MaxFd; fd++)
            close(fd);
        }
     execve("/bin/sh", Argv, Envp.data());
     _exit(127);
     }
  setpgid(Pid, Pid); // in both, so the group exists whoever runs first
  int PidFd = int(syscall(SYS_pidfd_open, Pid, 0));
  if (!AwaitExit(Pid, PidFd, BoundMs)) {
     Run.timedOut = true;
     kill(-Pid, SIGTERM);
     AwaitExit(Pid, PidFd, GraceMs);
     kill(-Pid, SIGKILL); // also whatever of the group outlived the shell
     }
  if (PidFd >= 0)
     close(PidFd);
  Run.status = Reap(Pid);
  return Run;
}
