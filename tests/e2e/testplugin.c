/*
 * testplugin.c: test-only VDR plugin for the Cinetrove end-to-end bench
 *
 * Gives a headless vdr what it needs to run the plugin under test: a dummy
 * primary device, a skin and a status monitor that write every call they get
 * to a record file, and SVDRP commands to put keys and to wait for the main
 * loop. Never installed.
 */

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vdr/device.h>
#include <vdr/epg.h>
#include <vdr/menu.h>
#include <vdr/player.h>
#include <vdr/plugin.h>
#include <vdr/recording.h>
#include <vdr/remote.h>
#include <vdr/skins.h>
#include <vdr/status.h>
#include <vdr/thread.h>
#include <vdr/themes.h>

static const char *VERSION     = "1.0.0";
static const char *DESCRIPTION = "Cinetrove test bench helper";

// --- Record file -----------------------------------------------------------

// One line per call, fields separated by tabs. Backslash, tab, CR and
// newline are escaped so multi-line texts come back byte for byte; a null
// pointer is written as \N, which no escaped text can produce.

static int recordFd = -1;
static cMutex recordMutex;

class cRecLine {
private:
  std::string line;
public:
  cRecLine(const char *Kind) : line(Kind) {}
  cRecLine &Str(const char *s)
  {
    line += '\t';
    if (!s) {
       line += "\\N";
       return *this;
       }
    for (; *s; s++) {
        switch (*s) {
          case '\\': line += "\\\\"; break;
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          case '\r': line += "\\r"; break;
          default:   line += *s;
          }
        }
    return *this;
  }
  cRecLine &Int(long long n) { return Str(*cString::sprintf("%lld", n)); }
  cRecLine &Bool(bool b) { return Str(b ? "1" : "0"); }
  ~cRecLine()
  {
    if (recordFd < 0)
       return;
    line += '\n';
    // One write per line on an O_APPEND descriptor: lines from the SVDRP
    // and main threads never interleave, and the test sees each line at once.
    cMutexLock MutexLock(&recordMutex);
    const char *p = line.data();
    size_t n = line.size();
    while (n > 0) {
          ssize_t w = write(recordFd, p, n);
          if (w < 0) {
             if (errno == EINTR)
                continue;
             break;
             }
          p += w;
          n -= w;
          }
  }
  };

static cString ComponentsText(const cComponents *Components)
{
  std::string s;
  if (Components) {
     for (int i = 0; i < Components->NumComponents(); i++) {
         tComponent *c = Components->Component(i);
         if (i)
            s += '|';
         s += *cString::sprintf("%X %02X %s %s", c->stream, c->type, c->language, c->description ? c->description : "");
         }
     }
  return s.c_str();
}

// --- Dummy device ----------------------------------------------------------

// Provides every channel and has a decoder, so vdr finds a primary device
// without DVB hardware. Replay data is never accepted, so a started replay
// neither ends nor advances until the test stops it.

class cDummyDevice : public cDevice {
public:
  cDummyDevice(void) {}
  virtual cString DeviceType(void) const { return "Dummy"; }
  virtual cString DeviceName(void) const { return "Cinetrove test device"; }
  virtual bool HasDecoder(void) const { return true; }
  virtual int NumProvidedSystems(void) const { return 1; }
  virtual bool CanReplay(void) const { return true; }
  virtual bool ProvidesSource(int /*Source*/) const { return true; }
  virtual bool ProvidesTransponder(const cChannel * /*Channel*/) const { return true; }
  virtual bool ProvidesChannel(const cChannel * /*Channel*/, int /*Priority*/ = IDLEPRIORITY, bool *NeedsDetachReceivers = NULL) const
  {
    if (NeedsDetachReceivers)
       *NeedsDetachReceivers = false;
    return true;
  }
  virtual bool IsTunedToTransponder(const cChannel * /*Channel*/) const { return true; }
  virtual bool SetChannelDevice(const cChannel * /*Channel*/, bool /*LiveView*/) { return true; }
  virtual bool SetPid(cPidHandle * /*Handle*/, int /*Type*/, bool /*On*/) { return true; }
  virtual bool SetPlayMode(ePlayMode /*PlayMode*/) { return true; }
  virtual int PlayVideo(const uchar * /*Data*/, int Length) { return Length; }
  virtual int PlayAudio(const uchar * /*Data*/, int Length, uchar /*Id*/) { return Length; }
  virtual int PlayTs(const uchar * /*Data*/, int /*Length*/, bool /*VideoOnly*/ = false)
  {
    cCondWait::SleepMs(5);
    return 0;
  }
  virtual bool Poll(cPoller & /*Poller*/, int TimeoutMs = 0)
  {
    cCondWait::SleepMs(TimeoutMs > 0 ? TimeoutMs : 5);
    return false;
  }
  virtual bool Flush(int /*TimeoutMs*/ = 0) { return true; }
  virtual void GetOsdSize(int &Width, int &Height, double &Ratio)
  {
    Width = 720;
    Height = 576;
    Ratio = 16.0 / 9.0 * 576.0 / 720.0;
  }
  };

// --- Recording skin --------------------------------------------------------

static cTheme Theme;

// Real skins read VDR's lists while drawing (LCARS locks the channels in its
// menu's Flush()), so a plugin that calls into the OSD while holding a list
// lock must show up in vdr's lock sequence check here as well.
static void LockLikeASkin(void)
{
  LOCK_CHANNELS_READ;
  (void)Channels;
}

class cRecDisplayMenu : public cSkinDisplayMenu {
public:
  cRecDisplayMenu(void) { cRecLine("menu.Open"); }
  virtual ~cRecDisplayMenu() { cRecLine("menu.Close"); }
  virtual void SetMenuCategory(eMenuCategory MenuCategory)
  {
    cSkinDisplayMenu::SetMenuCategory(MenuCategory);
    cRecLine("menu.SetMenuCategory").Int(MenuCategory);
  }
  virtual void Scroll(bool Up, bool Page) { cRecLine("menu.Scroll").Bool(Up).Bool(Page); }
  virtual int MaxItems(void) { return 30; }
  virtual void Clear(void) { cRecLine("menu.Clear"); }
  virtual void SetTitle(const char *Title) { cRecLine("menu.SetTitle").Str(Title); }
  virtual void SetButtons(const char *Red, const char *Green = NULL, const char *Yellow = NULL, const char *Blue = NULL)
  {
    cRecLine("menu.SetButtons").Str(Red).Str(Green).Str(Yellow).Str(Blue);
  }
  virtual void SetMessage(eMessageType Type, const char *Text) { cRecLine("menu.SetMessage").Int(Type).Str(Text); }
  virtual void SetItem(const char *Text, int Index, bool Current, bool Selectable)
  {
    cRecLine("menu.SetItem").Str(Text).Int(Index).Bool(Current).Bool(Selectable);
  }
  virtual void SetEvent(const cEvent *Event)
  {
    // Copied now: the point is what the skin got at this moment.
    if (!Event) {
       cRecLine("menu.SetEvent").Str(NULL);
       return;
       }
    cRecLine("menu.SetEvent").Str(Event->Title()).Str(Event->ShortText()).Str(Event->Description())
      .Int(Event->EventID()).Int(Event->StartTime()).Int(Event->Duration()).Str(ComponentsText(Event->Components()));
  }
  virtual void SetRecording(const cRecording *Recording)
  {
    cRecLine("menu.SetRecording").Str(Recording ? Recording->Name() : NULL);
  }
  virtual void SetText(const char *Text, bool FixedFont) { cRecLine("menu.SetText").Str(Text).Bool(FixedFont); }
  virtual void Flush(void) { LockLikeASkin(); }
  };

class cRecDisplayMessage : public cSkinDisplayMessage {
public:
  cRecDisplayMessage(void) { cRecLine("message.Open"); }
  virtual ~cRecDisplayMessage() { cRecLine("message.Close"); }
  virtual void SetMessage(eMessageType Type, const char *Text) { cRecLine("message.SetMessage").Int(Type).Str(Text); }
  virtual void Flush(void) { LockLikeASkin(); }
  };

class cRecDisplayChannel : public cSkinDisplayChannel {
public:
  cRecDisplayChannel(void) { cRecLine("channel.Open"); }
  virtual ~cRecDisplayChannel() { cRecLine("channel.Close"); }
  virtual void SetChannel(const cChannel *Channel, int Number) { cRecLine("channel.SetChannel").Int(Channel ? Channel->Number() : Number); }
  virtual void SetEvents(const cEvent * /*Present*/, const cEvent * /*Following*/) {}
  virtual void SetMessage(eMessageType Type, const char *Text) { cRecLine("channel.SetMessage").Int(Type).Str(Text); }
  };

class cRecDisplayReplay : public cSkinDisplayReplay {
public:
  cRecDisplayReplay(void) { cRecLine("replay.Open"); }
  virtual ~cRecDisplayReplay() { cRecLine("replay.Close"); }
  virtual void SetTitle(const char *Title) { cRecLine("replay.SetTitle").Str(Title); }
  virtual void SetMode(bool /*Play*/, bool /*Forward*/, int /*Speed*/) {}
  virtual void SetProgress(int /*Current*/, int /*Total*/) {}
  virtual void SetCurrent(const char * /*Current*/) {}
  virtual void SetTotal(const char * /*Total*/) {}
  virtual void SetJump(const char * /*Jump*/) {}
  virtual void SetMessage(eMessageType Type, const char *Text) { cRecLine("replay.SetMessage").Int(Type).Str(Text); }
  };

class cRecDisplayVolume : public cSkinDisplayVolume {
public:
  virtual void SetVolume(int /*Current*/, int /*Total*/, bool /*Mute*/) {}
  };

class cRecDisplayTracks : public cSkinDisplayTracks {
public:
  virtual void SetTrack(int /*Index*/, const char * const * /*Tracks*/) {}
  virtual void SetAudioChannel(int /*AudioChannel*/) {}
  };

class cRecSkin : public cSkin {
public:
  cRecSkin(void) : cSkin("cinetrovetest", &::Theme) {}
  virtual const char *Description(void) { return "Cinetrove test recorder"; }
  virtual cSkinDisplayChannel *DisplayChannel(bool /*WithInfo*/) { return new cRecDisplayChannel; }
  virtual cSkinDisplayMenu *DisplayMenu(void) { return new cRecDisplayMenu; }
  virtual cSkinDisplayReplay *DisplayReplay(bool /*ModeOnly*/) { return new cRecDisplayReplay; }
  virtual cSkinDisplayVolume *DisplayVolume(void) { return new cRecDisplayVolume; }
  virtual cSkinDisplayTracks *DisplayTracks(const char * /*Title*/, int /*NumTracks*/, const char * const * /*Tracks*/) { return new cRecDisplayTracks; }
  virtual cSkinDisplayMessage *DisplayMessage(void) { return new cRecDisplayMessage; }
  };

// --- Recording status monitor ----------------------------------------------

class cRecStatus : public cStatus {
protected:
  virtual void ChannelSwitch(const cDevice *Device, int ChannelNumber, bool LiveView)
  {
    cRecLine("status.ChannelSwitch").Int(Device ? Device->DeviceNumber() : -1).Int(ChannelNumber).Bool(LiveView);
  }
  virtual void Replaying(const cControl * /*Control*/, const char *Name, const char *FileName, bool On)
  {
    cRecLine("status.Replaying").Str(Name).Str(FileName).Bool(On);
  }
  virtual void OsdClear(void) { cRecLine("status.OsdClear"); }
  virtual void OsdTitle(const char *Title) { cRecLine("status.OsdTitle").Str(Title); }
  virtual void OsdStatusMessage(const char *Message) { cRecLine("status.OsdStatusMessage").Str(Message); }
  virtual void OsdHelpKeys(const char *Red, const char *Green, const char *Yellow, const char *Blue)
  {
    cRecLine("status.OsdHelpKeys").Str(Red).Str(Green).Str(Yellow).Str(Blue);
  }
  virtual void OsdItem(const char *Text, int Index) { cRecLine("status.OsdItem").Str(Text).Int(Index); }
  virtual void OsdCurrentItem(const char *Text) { cRecLine("status.OsdCurrentItem").Str(Text); }
  virtual void OsdTextItem(const char *Text, bool Scroll) { cRecLine("status.OsdTextItem").Str(Text).Bool(Scroll); }
  virtual void OsdChannel(const char *Text) { cRecLine("status.OsdChannel").Str(Text); }
  virtual void OsdProgramme(time_t PresentTime, const char *PresentTitle, const char *PresentSubtitle, time_t FollowingTime, const char *FollowingTitle, const char *FollowingSubtitle)
  {
    cRecLine("status.OsdProgramme").Int(PresentTime).Str(PresentTitle).Str(PresentSubtitle).Int(FollowingTime).Str(FollowingTitle).Str(FollowingSubtitle);
  }
  };

// --- The plugin ------------------------------------------------------------

static std::atomic<unsigned long> hookCount(0);
static std::atomic<bool> stopReplay(false);
static std::atomic<bool> purge(false);

class cPluginCinetrovetest : public cPlugin {
private:
  cRecStatus *status;
  cString SyncCommand(const char *Option, int &ReplyCode);
  cString KeyCommand(const char *Option, int &ReplyCode);
public:
  cPluginCinetrovetest(void) : status(NULL) {}
  virtual ~cPluginCinetrovetest();
  virtual const char *Version(void) { return VERSION; }
  virtual const char *Description(void) { return DESCRIPTION; }
  virtual const char *CommandLineHelp(void) { return "  -r FILE,  --record=FILE  append skin and status calls to FILE\n"; }
  virtual bool ProcessArgs(int argc, char *argv[]);
  virtual bool Initialize(void);
  virtual bool Start(void);
  virtual void MainThreadHook(void);
  virtual const char **SVDRPHelpPages(void);
  virtual cString SVDRPCommand(const char *Command, const char *Option, int &ReplyCode);
  };

cPluginCinetrovetest::~cPluginCinetrovetest()
{
  delete status;
  if (recordFd >= 0)
     close(recordFd);
}

bool cPluginCinetrovetest::ProcessArgs(int argc, char *argv[])
{
  static struct option long_options[] = {
    { "record", required_argument, NULL, 'r' },
    { NULL, no_argument, NULL, 0 }
    };
  int c;
  while ((c = getopt_long(argc, argv, "r:", long_options, NULL)) != -1) {
        switch (c) {
          case 'r':
            if (recordFd >= 0)
               close(recordFd);
            recordFd = open(optarg, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (recordFd < 0) {
               fprintf(stderr, "cinetrovetest: can't open %s: %s\n", optarg, strerror(errno));
               return false;
               }
            break;
          default:
            return false;
          }
        }
  return true;
}

bool cPluginCinetrovetest::Initialize(void)
{
  new cDummyDevice; // vdr owns and deletes its devices
  return true;
}

bool cPluginCinetrovetest::Start(void)
{
  new cRecSkin; // registered with and deleted by Skins
  status = new cRecStatus;
  cRecLine("plugin.Start");
  return true;
}

void cPluginCinetrovetest::MainThreadHook(void)
{
  if (stopReplay) {
     cControl::Shutdown();
     stopReplay = false;
     }
  if (purge) {
     ListGarbageCollector.Purge(true);
     purge = false;
     }
  hookCount++;
}

const char **cPluginCinetrovetest::SVDRPHelpPages(void)
{
  static const char *HelpPages[] = {
    "KEY <key>[:repeat|:release] ...\n"
    "    Put the keys through cRemote::Put, in order.",
    "SYNC [<iterations> [<timeout ms> [<wake>]]]\n"
    "    Reply once the key buffer is empty and the main loop has run\n"
    "    <iterations> (default 2) further times. With <wake> 1 (default)\n"
    "    each idle wait is cut short by a kUser9 key.",
    "STOPREPLAY\n"
    "    Stop the replay on the main thread.",
    "PURGE\n"
    "    Free the objects deleted from VDR's lists now, on the main thread,\n"
    "    instead of minutes later.",
    "STATE\n"
    "    Report replaying, current channel and main loop count.",
    "MARK <text>\n"
    "    Write a mark line into the record.",
    NULL
    };
  return HelpPages;
}

cString cPluginCinetrovetest::KeyCommand(const char *Option, int &ReplyCode)
{
  char *buf = strdup(Option ? Option : "");
  char *save = NULL;
  int n = 0;
  for (char *tok = strtok_r(buf, " ", &save); tok; tok = strtok_r(NULL, " ", &save)) {
      int flags = 0;
      char *colon = strchr(tok, ':');
      if (colon) {
         *colon++ = 0;
         if (strcmp(colon, "repeat") == 0)
            flags = k_Repeat;
         else if (strcmp(colon, "release") == 0)
            flags = k_Release;
         else {
            free(buf);
            ReplyCode = 501;
            return cString::sprintf("unknown key flag \"%s\"", colon);
            }
         }
      eKeys k = cKey::FromString(tok);
      if (k == kNone) {
         free(buf);
         ReplyCode = 501;
         return cString::sprintf("unknown key \"%s\"", tok);
         }
      if (!cRemote::Put(eKeys(k | flags))) {
         free(buf);
         ReplyCode = 554;
         return "key buffer full";
         }
      n++;
      }
  free(buf);
  ReplyCode = 250;
  return cString::sprintf("%d keys put", n);
}

cString cPluginCinetrovetest::SyncCommand(const char *Option, int &ReplyCode)
{
  int iterations = 2;
  int timeoutMs = 30000;
  int wake = 1;
  if (Option && *Option)
     sscanf(Option, "%d %d %d", &iterations, &timeoutMs, &wake);
  cTimeMs timeout(timeoutMs);
  // A key leaves the buffer when the main loop takes it and is handled in
  // that same iteration, so the hook count after an empty buffer plus the
  // iterations asked for means the key's effects are done.
  while (cRemote::HasKeys()) {
        if (timeout.TimedOut()) {
           ReplyCode = 554;
           return "timeout: keys still queued";
           }
        cCondWait::SleepMs(2);
        }
  unsigned long target = hookCount + iterations;
  unsigned long wokenAt = ~0UL;
  while (hookCount < target) {
        if (timeout.TimedOut()) {
           ReplyCode = 554;
           return "timeout: main loop busy";
           }
        // An idle main loop waits a second for a key; kUser9 cuts that
        // short and does nothing else without a keymacros.conf (the bench
        // has none). It also ends a blocking message early.
        unsigned long h = hookCount;
        if (wake && h != wokenAt && !cRemote::HasKeys()) {
           cRemote::Put(kUser9);
           wokenAt = h;
           }
        cCondWait::SleepMs(1);
        }
  ReplyCode = 250;
  return cString::sprintf("synced %lu", (unsigned long)hookCount);
}

cString cPluginCinetrovetest::SVDRPCommand(const char *Command, const char *Option, int &ReplyCode)
{
  if (strcasecmp(Command, "KEY") == 0)
     return KeyCommand(Option, ReplyCode);
  if (strcasecmp(Command, "SYNC") == 0)
     return SyncCommand(Option, ReplyCode);
  if (strcasecmp(Command, "STOPREPLAY") == 0) {
     stopReplay = true;
     cTimeMs timeout(10000);
     while (stopReplay && !timeout.TimedOut())
           cCondWait::SleepMs(2);
     ReplyCode = stopReplay ? 554 : 250;
     return stopReplay ? "timeout" : "replay stopped";
     }
  if (strcasecmp(Command, "PURGE") == 0) {
     purge = true;
     cTimeMs timeout(10000);
     while (purge && !timeout.TimedOut())
           cCondWait::SleepMs(2);
     ReplyCode = purge ? 554 : 250;
     return purge ? "timeout" : "purged";
     }
  if (strcasecmp(Command, "STATE") == 0) {
     cDevice *d = cDevice::PrimaryDevice();
     const char *r = cReplayControl::NowReplaying();
     ReplyCode = 250;
     return cString::sprintf("replaying=%d channel=%d hooks=%lu file=%s", d && d->Replaying(), cDevice::CurrentChannel(), (unsigned long)hookCount, r ? r : "");
     }
  if (strcasecmp(Command, "MARK") == 0) {
     cRecLine("mark").Str(Option);
     ReplyCode = 250;
     return "marked";
     }
  return NULL;
}

VDRPLUGINCREATOR(cPluginCinetrovetest); // Don't touch this!
