// harness.h: runs the real vdr headless for the end-to-end tests
//
// A Vdr object owns one temporary directory (config, video, cache,
// resources, plugin lib dir, locale dir, fake script) and the vdr process
// started in it. Bench problems (vdr does not come up, SVDRP breaks) throw
// std::runtime_error, which gtest reports as a failure of the test.
//
// The pieces: vdr_process.cc (directory, command line, start and stop),
// svdrp.h/.cc (the SVDRP client and the calls through it), osd_record.h/.cc
// (the skin's record, the syslog, menu steering), fake_script.cc (the
// stand-in cinetrove.sh), fixtures.h/.cc (channels, EPG, recordings).

#ifndef CINETROVE_E2E_HARNESS_H
#define CINETROVE_E2E_HARNESS_H

#include "files.h"
#include "fixtures.h"
#include "osd_record.h"
#include "process.h"
#include "svdrp.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

using testsupport::FileExists;
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::ShellWord;
using testsupport::WriteExecutable;
using testsupport::WriteFile;
using RunResult = testsupport::RunResult;

struct VdrConfig {
  std::string language;                                 // "" English, "de_DE"
  std::vector<std::pair<std::string, std::string>> setup; // extra setup.conf lines
  bool withCinetrove = true;
  std::vector<std::string> cinetroveArgs;               // e.g. {"-i", "/x"}
  std::vector<Recording> recordings;
  int logLevel = 3;
  bool valgrind = false;
  int startChannel = 1;
};

class Vdr {
public:
  explicit Vdr(VdrConfig config);
  ~Vdr();
  Vdr(const Vdr &) = delete;
  Vdr &operator=(const Vdr &) = delete;

  const VdrConfig &Config() const { return config; }
  // Plugin options and log level may still change before Start(); they
  // often name paths inside Dir().
  VdrConfig &Config() { return config; }
  const std::string &Dir() const { return dir; }
  std::string VideoDir() const { return dir + "/video"; }
  std::string ConfigDir() const { return dir + "/conf"; }

  void Start();
  int Stop();              // SIGTERM, wait, SIGKILL after a timeout; exit status
  void Restart();          // same directory, setup.conf as vdr left it
  bool Alive();
  pid_t Pid() const;
  std::string Stdout() const;
  std::string Stderr() const;
  std::string ValgrindLog() const;

  // Runs vdr with the bench's directories and these extra arguments to the
  // end (for -V, -h and start failures), killing it after timeoutSec.
  RunResult RunOnce(const std::vector<std::string> &args, int timeoutSec = 20);

  // SVDRP
  Reply Cmd(const std::string &command);
  Reply CmdOk(const std::string &command);  // throws unless 2xx
  void Sync(int iterations = 2);
  void Keys(const std::string &keys);        // "Down Down Ok", "Left:repeat"
  void Hitk(const std::string &key);         // through SVDRP HITK
  void SwitchChannel(int number);
  void PutEpg(int channel, const std::vector<EpgEvent> &events);
  void ClearEpg();
  void PlayRecording(const std::string &name);
  void StopReplay();
  std::string State();

  // Record and log
  std::vector<RecLine> Record() const;
  size_t Mark() const { return Record().size(); }
  std::vector<RecLine> RecordSince(size_t mark) const;
  MenuState Menu() const;
  std::vector<std::pair<int, std::string>> Syslog() const;  // (priority, text without "[tid] ")
  std::vector<std::string> CinetroveLog() const;            // LOG_DEBUG "Cinetrove: ..." lines
  std::string SetupConf() const;
  std::optional<std::string> SetupValue(const std::string &key) const;

  // Menus
  void CloseMenu();
  void OpenMainMenu();
  // Moves the cursor to the item whose label matches and presses Ok.
  void OpenItem(const std::string &label, bool prefix = false);
  void OpenCinetrove();
  void OpenPluginSetup(const std::string &plugin);

  // The real search/cinetrove.sh on vdr's PATH in place of the fake, with
  // the engine's settings from conf. Call before Start().
  void UseRealScript(const std::string &conf);

  // The fake cinetrove.sh
  std::string FakeDir() const { return dir + "/fake"; }
  void FakeSet(const std::string &name, const std::string &bytes, int call = 0);  // call 0: every call
  void FakeClear(const std::string &name, int call = 0);
  void FakeReset();                               // forget calls and answers
  std::vector<std::vector<std::string>> FakeCalls() const;

private:
  VdrConfig config;
  testsupport::TempDir tmp;
  std::string dir;
  std::unique_ptr<testsupport::Process> proc;
  int port = 0;
  SvdrpClient svdrp;
  void MakeDirs();
  std::vector<std::string> Argv(const std::vector<std::string> &extra) const;
  testsupport::ProcessOptions Options() const;  // environment and directory
};

// Loads "Present N" / "Following N" (IDs 100 * N, 100 * N + 1) on these
// channels.
void LoadEpg(Vdr &vdr, const std::vector<int> &channels = StandardEpgChannels());

// A vdr started with config and the standard EPG loaded (or the EPG of
// epgChannels); stopped and removed when it goes.
class StartedVdr : public Vdr {
public:
  explicit StartedVdr(VdrConfig config = {}, const std::vector<int> &epgChannels = StandardEpgChannels());
};

// Removes /tmp/moviedata and /tmp/img.jpg, whatever a test left there (a
// file, a link or a directory). Only while holding the lookup lock.
void RemoveSharedFiles();
std::string TopDir();    // the repository
std::string BenchDir();  // tests/e2e

} // namespace e2e

#endif
