// process.cc: posix_spawn with captured output, timeouts and process groups

#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a child with posix_spawnp, captures its output and waits for it with an optional timeout.
// Output that is not redirected goes to memory files rather than pipes, so a child that prints a
// lot never blocks on a parent that is not reading. The constructor spawns, Wait reaps once and
// records the status, and Kill acts only before that. Finish chains these steps, and the
// destructor kills and reaps a child still running.
extern char **environ;

namespace testsupport {

namespace {

[[noreturn]] void Fail(const std::string &what)
{
  throw std::runtime_error(what + ": " + strerror(errno));
}

int MemFile(const char *name)
{
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0)
    Fail("memfd_create");
  return fd;
}

std::string ReadAll(int fd)
{
  std::string r;
  if (fd < 0)
    return r;
  char buf[65536];
  // The child's descriptor shares its file offset with ours. pread keeps its own, so reading
  // neither moves the child's write position nor stops a later call from starting at 0 again.
  for (off_t o = 0;;) {
    ssize_t n = pread(fd, buf, sizeof(buf), o);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    r.append(buf, size_t(n));
    o += n;
  }
  return r;
}

std::vector<std::string> Environment(const ProcessOptions &o)
{
  std::vector<std::string> env;
  if (!o.cleanEnv)
    for (char **e = environ; *e; ++e)
      env.emplace_back(*e);
  for (const std::string &add : o.env) {
    // The name keeps its '=': "PATH=/x" gives "PATH=", which replaces an inherited PATH but leaves
    // "PATHS=..." alone.
    std::string name = add.substr(0, add.find('=') + 1);
    for (auto it = env.begin(); it != env.end();)
      it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
    env.push_back(add);
  }
  return env;
}

std::vector<char *> Pointers(const std::vector<std::string> &v)
{
  // The pointers lead into v's strings, so v must stay alive and unchanged until the spawn; the
  // closing null ends the list for exec.
  std::vector<char *> p;
  for (const std::string &s : v)
    p.push_back(const_cast<char *>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// Sets up descriptor n of the child: a file to append to, /dev/null or a
// capture file (returned, the parent keeps it).
int Redirect(posix_spawn_file_actions_t *fa, int n, const std::string &file, bool discard, const char *name)
{
  // With O_APPEND, output and error can share one file without overwriting each other.
  if (!file.empty())
    posix_spawn_file_actions_addopen(fa, n, file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  else if (discard)
    posix_spawn_file_actions_addopen(fa, n, "/dev/null", O_WRONLY, 0);
  else {
    int fd = MemFile(name);
    posix_spawn_file_actions_adddup2(fa, fd, n);
    return fd;
  }
  return -1;
}

} // namespace

std::string ShellWord(const std::string &s)
{
  // A quote cannot stand inside single quotes, so it closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int DecodeStatus(int st)
{
  if (WIFEXITED(st))
    return WEXITSTATUS(st);
  // The shell's convention: death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(st))
    return 128 + WTERMSIG(st);
  return -1;
}

Process::Process(const std::vector<std::string> &argv, const ProcessOptions &o) : newGroup(o.newGroup)
{
  if (argv.empty())
    throw std::runtime_error("Process: no program");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int inRead = -1;
  if (o.input) {
    inRead = MemFile("stdin");
    if (write(inRead, o.input->data(), o.input->size()) != ssize_t(o.input->size()))
      Fail("writing the standard input");
    // The child inherits this offset; without the rewind it would meet end of file at once.
    lseek(inRead, 0, SEEK_SET);
  }
  else if (o.inputPipe) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
      Fail("pipe");
    inRead = p[0];
    inputFd = p[1];
  }
  if (inRead >= 0)
    posix_spawn_file_actions_adddup2(&fa, inRead, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order added, so the dup2 calls must precede the close of everything
  // from 3 up, which takes the memory files' original descriptors with it.
  outFd = Redirect(&fa, 1, o.outFile, o.discardOut, "stdout");
  errFd = Redirect(&fa, 2, o.errFile, o.discardErr, "stderr");
  // nothing else of ours (the test lock, SVDRP sockets) reaches the child
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // Comes after the opens, so a relative outFile or errFile is resolved in our folder, not in
  // o.dir.
  if (!o.dir.empty())
    posix_spawn_file_actions_addchdir_np(&fa, o.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);   // the e2e bench ignores it; its children must not
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  if (o.newGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child leader of a group numbered like its pid, which Kill relies on.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> env = Environment(o);
  std::vector<char *> av = Pointers(argv), ev = Pointers(env);
  int rc = posix_spawnp(&pid, av[0], &fa, &attr, av.data(), ev.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (inRead >= 0)
    close(inRead);
  if (rc != 0) {
    pid = -1;
    // posix_spawnp returns its error instead of setting errno, where Fail looks.
    errno = rc;
    Fail("cannot start " + argv[0]);
  }
}

Process::~Process()
{
  if (pid > 0 && !Wait(0)) {
    Kill(SIGKILL);
    Wait();
  }
  for (int fd : {outFd, errFd, inputFd})
    if (fd >= 0)
      close(fd);
}

bool Process::Wait(int timeoutMs)
{
  // Once reaped, the pid may be reused, so it must not be waited for again.
  if (ended || pid <= 0)
    return true;
  int st;
  if (timeoutMs < 0) {
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
      ;
    status = DecodeStatus(st);
    ended = true;
    return true;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A pidfd turns readable when the child exits, so poll wakes at once; without one the loop
  // sleeps at most 5 ms a turn.
  int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      status = r == pid ? DecodeStatus(st) : -1;
      ended = true;
      break;
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    // Tested after waitpid, so a timeout of 0 still checks the child once.
    if (left <= 0)
      break;
    if (pidfd >= 0) {
      pollfd pf{pidfd, POLLIN, 0};
      poll(&pf, 1, left);
    }
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
  }
  if (pidfd >= 0)
    close(pidfd);
  return ended;
}

void Process::Kill(int signal)
{
  // A negative pid signals the whole group, including the child's own children that stayed in it.
  if (pid > 0 && !ended)
    kill(newGroup ? -pid : pid, signal);
}

void Process::CloseInput()
{
  if (inputFd >= 0)
    close(inputFd);
  inputFd = -1;
}

std::string Process::Out() const { return ReadAll(outFd); }
std::string Process::Err() const { return ReadAll(errFd); }

RunResult Process::Finish(int timeoutMs)
{
  RunResult r;
  // A child that reads its input to the end would otherwise wait for more until the timeout.
  CloseInput();
  if (!Wait(timeoutMs)) {
    r.timedOut = true;
    Kill(SIGKILL);
    Wait();
  }
  r.status = status;
  r.out = Out();
  r.err = Err();
  return r;
}

RunResult Run(const std::vector<std::string> &argv, const ProcessOptions &options, int timeoutMs)
{
  return Process(argv, options).Finish(timeoutMs);
}

} // namespace testsupport
