// vdr_process.cc: the vdr process of a Vdr object: its directory, command
// line and environment, start, stop and one-off runs

#include "harness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#ifndef E2E_TOP
// Runs vdr for a test inside a temporary directory of its own. The constructor writes the
// configuration, recordings and links there; Start launches the process and retries the SVDRP
// connection until vdr answers, and Stop ends it and returns its status. Start and RunOnce build
// their command line and environment with the same two helpers, and both need a port before Argv
// is called. Output, logs and setup are read back from files in that directory, so they can still
// be read after vdr has ended.
#define E2E_TOP "../.."
#endif
#ifndef E2E_BENCH
#define E2E_BENCH "."
#endif

namespace e2e {

namespace {

[[noreturn]] void Fail(const std::string &what)
{
  throw std::runtime_error(what);
}

// Arguments of -P are split by vdr at blanks; a backslash keeps the next
// character as it is.
std::string PluginArg(const std::string &s)
{
  std::string r;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\\' || c == '"' || c == '\'')
      r += '\\';
    r += c;
  }
  return r;
}

void Link(const std::string &target, const std::string &name)
{
  // symlink() does not replace an existing name, so an old one goes first; that there is none is
  // no error. The target is not checked, so a link to a missing file shows up only when it is
  // used.
  unlink(name.c_str());
  if (symlink(target.c_str(), name.c_str()) < 0)
    Fail("symlink " + name);
}

} // namespace

void RemoveSharedFiles()
{
  // These paths are fixed and lie outside the Vdr directory, so leftovers of one test would be
  // visible to the next.
  RemoveTree("/tmp/moviedata");
  RemoveTree("/tmp/img.jpg");
}

std::string TopDir()
{
  const char *top = getenv("CINETROVE_TOP");
  // A variable that is set but empty counts as unset.
  return top && *top ? top : E2E_TOP;
}

std::string BenchDir()
{
  return E2E_BENCH;
}

Vdr::Vdr(VdrConfig c) : config(std::move(c)), tmp("cinetrove-e2e", "CINETROVE_E2E_KEEP"), dir(tmp.path())
{
  MakeDirs();
}

Vdr::~Vdr()
{
  Stop();  // before tmp goes with the directory
}

void Vdr::MakeDirs()
{
  // Parents stand before their children, as each entry is created by a call of its own.
  for (const char *d : {"conf", "video", "cache", "res", "lib", "locale", "locale/de_DE", "locale/de_DE/LC_MESSAGES", "bin", "fake"})
    MakeDir(dir + "/" + d);
  std::string setup = "OSDSkin = cinetrovetest\nOSDTheme = default\nOSDMessageTime = 1\nSVDRPPeering = 0\n"
                      "EPGScanTimeout = 0\nEmergencyExit = 0\n";
  if (!config.language.empty())
    setup += "OSDLanguage = " + config.language + "\n";
  setup += "CurrentChannel = " + std::to_string(config.startChannel) + "\n";
  for (auto &kv : config.setup)
    setup += kv.first + " = " + kv.second + "\n";
  WriteFile(dir + "/conf/setup.conf", setup);
  WriteFile(dir + "/conf/svdrphosts.conf", "127.0.0.1\n");
  WriteFile(dir + "/conf/sources.conf", "S19.2E  Astra 1\n");
  WriteFile(dir + "/conf/channels.conf", ChannelsConf());
  // vdr finds a plugin by the file name libvdr-NAME.so.APIVERSION, so the suffix has to match the
  // vdr that is run.
  Link(BenchDir() + "/libvdr-cinetrovetest.so.2.6.0", dir + "/lib/libvdr-cinetrovetest.so.2.6.0");
  Link(TopDir() + "/libvdr-cinetrove.so.2.6.0", dir + "/lib/libvdr-cinetrove.so.2.6.0");
  Link("/usr/share/locale/de_DE/LC_MESSAGES/vdr.mo", dir + "/locale/de_DE/LC_MESSAGES/vdr.mo");
  Link(TopDir() + "/po/de_DE.mo", dir + "/locale/de_DE/LC_MESSAGES/vdr-cinetrove.mo");
  // Options() puts this bin directory first in PATH, so a call of cinetrove.sh by its bare name
  // gets the fake.
  Link(BenchDir() + "/fake-cinetrove.sh", dir + "/bin/cinetrove.sh");
  int n = 0;
  for (const Recording &r : config.recordings)
    WriteRecording(dir + "/video", r, n++);
}

std::vector<std::string> Vdr::Argv(const std::vector<std::string> &extra) const
{
  std::vector<std::string> a;
  // The valgrind words must come first, as vdr and its options are then arguments of valgrind. It
  // exits with 99 if it found errors.
  if (config.valgrind) {
    a = {"valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
         "--errors-for-leak-kinds=definite", "--num-callers=30", "--keep-debuginfo=yes", "--log-file=" + dir + "/valgrind.log"};
  }
  const char *bin = getenv("VDR");
  a.push_back(bin ? bin : "/usr/bin/vdr");
  a.insert(a.end(), {"-c", dir + "/conf", "-v", dir + "/video", "--cachedir=" + dir + "/cache", "--resdir=" + dir + "/res",
                     "-L", dir + "/lib", "--localedir=" + dir + "/locale", "-E-", "--no-kbd", "-D-", "-w", "0",
                     "-p", std::to_string(port), "-l", std::to_string(config.logLevel)});
  // Plugin name and arguments form a single argv element that vdr splits itself, hence the
  // escaping of each argument.
  a.push_back("-Pcinetrovetest -r " + PluginArg(dir + "/record"));
  if (config.withCinetrove) {
    std::string p = "-Pcinetrove";
    for (const std::string &s : config.cinetroveArgs)
      p += " " + PluginArg(s);
    a.push_back(p);
  }
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

testsupport::ProcessOptions Vdr::Options() const
{
  testsupport::ProcessOptions o;
  o.cleanEnv = true;
  o.env = {"LANG=C.UTF-8", "HOME=" + dir, "PATH=" + dir + "/bin:/usr/local/bin:/usr/bin:/bin",
           "LD_PRELOAD=" + BenchDir() + "/syslogshim.so", "CINETROVE_SYSLOG=" + dir + "/syslog",
           "CINETROVE_FAKE_DIR=" + FakeDir(), "CINETROVE_RECORD=" + dir + "/record", "TMPDIR=/tmp"};
  o.dir = dir;
  return o;
}

void Vdr::Start()
{
  if (Alive())
    Fail("vdr already running");
  // A new port is picked at each start, also by Restart(), and must be set before Argv() puts it
  // on the command line.
  port = FreePort();
  testsupport::ProcessOptions o = Options();
  o.outFile = dir + "/stdout";
  o.errFile = dir + "/stderr";
  proc = std::make_unique<testsupport::Process>(Argv({}), o);
  int limit = config.valgrind ? 120000 : 20000;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  for (;;) {
    // Looks without waiting whether vdr has already ended; otherwise a failed start would be
    // noticed only at the time limit. The status is read before proc is dropped.
    if (proc->Wait(0)) {
      int st = proc->Status();
      proc.reset();
      Fail("vdr ended at start with status " + std::to_string(st) + ": " + Stderr());
    }
    try {
      svdrp.Connect(port, config.valgrind ? 180 : 60);
      break;
    } catch (const std::exception &) {
      // A refused connection is normal while vdr is starting, so it counts as a failure only after
      // the limit. Fail() throws from inside this handler, which does not catch it again, and so
      // leaves the loop.
      if (std::chrono::steady_clock::now() > end) {
        Stop();
        Fail("vdr does not answer on SVDRP");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  Sync(1);
}

int Vdr::Stop()
{
  // With no process there is nothing to do, so the destructor may follow an explicit Stop().
  if (!proc)
    return -1;
  if (!proc->Wait(0)) {
    proc->Kill(SIGTERM);
    // vdr notices the signal after the main loop's idle wait; a key ends it
    if (svdrp.Connected()) {
      // The key only shortens the wait, and vdr may drop the connection while shutting down, so an
      // error is ignored.
      try {
        svdrp.Cmd("PLUG cinetrovetest KEY User9");
      } catch (const std::exception &) {
      }
    }
  }
  // Closed even if vdr had already ended, so that a later Start() connects afresh.
  svdrp.Close();
  // A vdr that ignores SIGTERM for 20 seconds, or 120 under valgrind, is killed so that the test
  // run cannot hang here.
  if (!proc->Wait(config.valgrind ? 120000 : 20000)) {
    proc->Kill(SIGKILL);
    proc->Wait(5000);
  }
  int st = proc->Status();
  proc.reset();
  return st;
}

void Vdr::Restart()
{
  Stop();
  Start();
}

bool Vdr::Alive()
{
  return proc && !proc->Wait(0);
}

pid_t Vdr::Pid() const
{
  return proc ? proc->Pid() : -1;
}

std::string Vdr::Stdout() const { return ReadFile(dir + "/stdout"); }
std::string Vdr::Stderr() const { return ReadFile(dir + "/stderr"); }
std::string Vdr::ValgrindLog() const { return ReadFile(dir + "/valgrind.log"); }

RunResult Vdr::RunOnce(const std::vector<std::string> &args, int timeoutSec)
{
  // Port 0 means none has been chosen yet; a port from an earlier Start() or RunOnce() is used
  // again.
  if (port == 0)
    port = FreePort();
  return testsupport::Run(Argv(args), Options(), timeoutSec * 1000);
}

std::string Vdr::SetupConf() const
{
  return ReadFile(dir + "/conf/setup.conf");
}

std::optional<std::string> Vdr::SetupValue(const std::string &key) const
{
  std::istringstream in(SetupConf());
  std::string line;
  // If a key occurs more than once the last line wins. "OSDLanguage = deu" gives the key
  // "OSDLanguage" and the value "deu"; only the first '=' splits, so a value may contain more. A
  // missing key gives nullopt, a key without a value an empty string.
  std::optional<std::string> r;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ')
      k.pop_back();
    while (!v.empty() && v.front() == ' ')
      v.erase(0, 1);
    if (k == key)
      r = v;
  }
  return r;
}

} // namespace e2e
