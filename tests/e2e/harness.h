// harness.h: runs the real vdr headless for the end-to-end tests
//
// A Vdr object owns one temporary directory (config, video, cache,
// resources, plugin lib dir, locale dir, fake script) and the vdr process
// started in it. Bench problems (vdr does not come up, SVDRP breaks) throw
// std::runtime_error, which gtest reports as a failure of the test.

#ifndef CINETROVE_E2E_HARNESS_H
#define CINETROVE_E2E_HARNESS_H

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

using Field = std::optional<std::string>; // std::nullopt: the call got NULL

// One line of the record written by the test plugin's skin and status
// monitor: the call's name and its fields.
struct RecLine {
  std::string kind;
  std::vector<Field> fields;
  std::string F(size_t i) const;  // field i, "" when null or missing
  bool IsNull(size_t i) const;
};

std::vector<RecLine> ParseRecord(const std::string &text);
std::string Unescape(const std::string &s, bool *isNull = nullptr);

// What the skin's menu display shows, rebuilt from the record.
struct EventShown {
  Field title, shortText, description;
  unsigned long id = 0;
  long start = 0;
  int duration = 0;
  std::string components;
};

struct MenuState {
  bool open = false;
  std::string title;
  std::vector<std::string> items;          // by index, since the last Clear
  int current = -1;
  std::vector<Field> buttons;              // last SetButtons (4 fields)
  bool eventCalled = false;                // SetEvent since the last Clear
  std::optional<EventShown> event;         // its event, nullopt for NULL
};

// Menu item text without VDR's hotkey prefix (" 1 Schedule" -> "Schedule").
std::string ItemLabel(const std::string &text);

// A fixture channel of channels.conf: numbers 1-6 and, after a gap, 8-9.
struct Channel {
  int number;
  std::string name;
  std::string id;   // tChannelID as text, for PUTE
};
const std::vector<Channel> &Channels();
const Channel &ChannelByNumber(int number);

struct EpgEvent {
  unsigned id;
  time_t start;
  int duration;
  std::string title;                    // "": no T line
  std::string shortText;
  std::string description;              // newlines allowed
  std::vector<std::string> components;  // X lines: "2 03 deu stereo"
};

// A present event (started 10 minutes ago) and a following one.
std::vector<EpgEvent> PresentAndFollowing(unsigned firstId, const std::string &presentTitle, const std::string &followingTitle);

struct Recording {
  std::string name;                  // directory under the video dir
  std::optional<std::string> title;  // nullopt: the info file has no T line
  std::string shortText;
  std::string description;
  std::vector<std::string> components;
};

struct VdrConfig {
  std::string language;                                 // "" English, "de_DE"
  std::vector<std::pair<std::string, std::string>> setup; // extra setup.conf lines
  bool withCinetrove = true;
  std::vector<std::string> cinetroveArgs;               // e.g. {"-i", "/x"}
  std::vector<Recording> recordings;
  int logLevel = 3;
  bool valgrind = false;
  int startChannel = 1;
  std::vector<std::string> env;                         // extra NAME=value for vdr itself
};

struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  std::string Text() const;   // lines joined with '\n'
};

struct RunResult {
  int status = -1;       // exit status, or 128 + signal
  bool timedOut = false;
  std::string out, err;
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
  pid_t Pid() const { return pid; }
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
  std::string dir;
  pid_t pid = -1;
  int port = 0;
  int sock = -1;
  std::string inbuf;
  void MakeDirs();
  std::vector<std::string> Argv(const std::vector<std::string> &extra) const;
  std::vector<std::string> Env() const;
  pid_t Spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err) const;
  void Connect();
  void Disconnect();
  std::string ReadLine();
  Reply ReadReply();
  void WriteAll(const std::string &s);
};

// File helpers
std::string ReadFile(const std::string &path, bool *exists = nullptr);
void WriteFile(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);
std::vector<std::string> ListDir(const std::string &dir);  // names, sorted, without dot files
void RemoveTree(const std::string &path);
// Removes /tmp/moviedata and /tmp/img.jpg, whatever a test left there (a
// file, a link or a directory). Only while holding the lookup lock.
void RemoveSharedFiles();
std::string ShellWord(const std::string &s);  // s single-quoted for /bin/sh
std::string TopDir();    // the repository
std::string BenchDir();  // tests/e2e

} // namespace e2e

#endif
