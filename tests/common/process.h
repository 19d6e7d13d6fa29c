// process.h: runs a program for the tests, benches and demo
//
// No shell: the arguments go to the program as they are. Standard input is
// /dev/null unless given; output is captured into memory files, so a child
// that writes a lot never blocks on a pipe nobody reads.

#ifndef CINETROVE_TESTS_PROCESS_H
#define CINETROVE_TESTS_PROCESS_H

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::vector<std::string> env;      // NAME=value, added to (or replacing) the environment
  bool cleanEnv = false;             // start from env alone, not from ours
  std::string dir;                   // working directory; "" keeps ours
  std::optional<std::string> input;  // standard input; nullopt: /dev/null
  bool inputPipe = false;            // standard input a pipe, see Process::CloseInput()
  std::string outFile, errFile;      // append to these files instead of capturing
  bool discardOut = false, discardErr = false;
  bool newGroup = false;             // own process group: Kill() and timeouts hit it whole
};

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  bool timedOut = false;
  std::string out, err;   // what was captured
};

// One child process. The destructor kills and reaps a child still running.
// Throws std::runtime_error when the program cannot be started.
class Process {
public:
  Process(const std::vector<std::string> &argv, const ProcessOptions &options = {});
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  pid_t Pid() const { return pid; }
  // Waits up to timeoutMs (-1: for ever); true once the child has ended.
  bool Wait(int timeoutMs = -1);
  bool Running() { return !Wait(0); }
  void Kill(int signal);
  int Status() const { return status; }   // valid once Wait() returned true
  void CloseInput();                      // the write end of inputPipe
  int InputFd() const { return inputFd; }
  std::string Out() const;                // captured so far
  std::string Err() const;
  // Waits up to timeoutMs (-1: for ever), then SIGKILL; status and output.
  RunResult Finish(int timeoutMs = -1);

private:
  pid_t pid = -1;
  bool newGroup = false;
  bool ended = false;
  int status = -1;
  int outFd = -1, errFd = -1, inputFd = -1;
};

// Runs argv to its end (killing it after timeoutMs unless -1).
RunResult Run(const std::vector<std::string> &argv, const ProcessOptions &options = {}, int timeoutMs = -1);

// s single-quoted for /bin/sh, for the few places that build a shell line.
std::string ShellWord(const std::string &s);

// Exit status of a waitpid() status word: the code, or 128 + signal.
int DecodeStatus(int waitStatus);

} // namespace testsupport

#endif
