/*
 * cinetrove.c: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "cinetrove.h"
#include "helpers.h"
#include <getopt.h>
#include <memory>
#include <unistd.h>
#include <vdr/device.h>
#include <vdr/menu.h>
#include <vdr/recording.h>
#include <vdr/skins.h>
#include <vdr/status.h>
#include <vdr/thread.h>
#include <vdr/videodir.h>

static const char *VERSION        = "0.3.6";
static const char *DESCRIPTION    = trNOOP("Searches the IMDb");
static const char *MAINMENUENTRY  = trNOOP("Cinetrove");

static const char *MOVIEDATA      = "/tmp/moviedata";   // the script's answer
static const tEventID SUBSTITUTEID = 999999;            // events made by the plugin

// --- Settings --------------------------------------------------------------

static int hide = 0;
static int live = 0;
static int replace = 0;
static int getimages = 0;
static char strImagesDir[IMAGESDIRMAX + 1] = "";

// --- Search state ----------------------------------------------------------

// A channel next to the one looked up. VDR's channel objects are only valid
// while the channels lock is held, so the page keeps its number and a copy
// of its name.
struct tNeighbour {
  int number;   // 0: there is none
  cString name;
  void Clear(void) { number = 0; name = NULL; }
  void Set(const cChannel *Channel) { number = Channel ? Channel->Number() : 0; name = Channel ? Channel->Name() : NULL; }
  };

// The event the page shows. It is always the plugin's own: a substitute, or
// in replace mode a copy of the broadcaster's event under its ID, because
// VDR may drop its own events at any time.
static std::unique_ptr<cEvent> event;
static std::unique_ptr<cEvent> retiredEvent; // the page shows it until it redraws
static tChannelID hostChannel;               // valid while event stands for a host event
static tNeighbour prevChannel = { 0, NULL };
static tNeighbour nextChannel = { 0, NULL };
static int channelModifier = 0;
static bool eventToggle = false;
static bool mayToggle = true;

static cComponents *CopyComponents(const cComponents *Source)
{
  if (!Source)
     return NULL;
  cComponents *Components = new cComponents;
  for (int i = 0; i < Source->NumComponents(); i++) {
      const tComponent *c = Source->Component(i);
      Components->SetComponent(i, c->stream, c->type, c->language, c->description);
      }
  return Components;
}

static cEvent *CopyEvent(tEventID EventID, const cEvent *Source)
{
  cEvent *Event = new cEvent(EventID);
  Event->SetTitle(Source->Title());
  Event->SetStartTime(Source->StartTime());
  Event->SetDuration(Source->Duration());
  Event->SetShortText(Source->ShortText());
  Event->SetDescription(Source->Description());
  Event->SetComponents(CopyComponents(Source->Components())); // SetComponents() takes ownership
  return Event;
}

// --- cCinetrove ------------------------------------------------------------

cCinetrove::cCinetrove(void)
{
  dsyslog("Cinetrove: Starting search");
  searchChannel = 0;
  sourceEventId = 0;
  retiredEvent = std::move(event);
  hostChannel = tChannelID::InvalidID;
  prevChannel.Clear();
  nextChannel.Clear();
  mayToggle = true;
  cDevice *Device = cDevice::PrimaryDevice();
  if (Device && Device->Replaying() && live == 0)
     replayFileName = cReplayControl::NowReplaying();
  if (*replayFileName)
     GetReplayTitle();
  else
     GetTitle();
  RunScript();
}

void cCinetrove::GetReplayTitle(void)
{
  dsyslog("Cinetrove: Replaying path %s", *replayFileName);
  mayToggle = false;
  {
    LOCK_RECORDINGS_READ;
    const cRecording *Recording = Recordings->GetByName(replayFileName);
    const cRecordingInfo *Info = Recording ? Recording->Info() : NULL;
    const cEvent *Source = Info ? Info->GetEvent() : NULL;
    if (Source && !isempty(Source->Title())) {
       event.reset(new cEvent(SUBSTITUTEID));
       event->SetTitle(Source->Title());
       event->SetShortText(Source->ShortText());
       event->SetComponents(CopyComponents(Source->Components())); // SetComponents() takes ownership
       }
  }
  if (event)
     dsyslog("Cinetrove: Replaying %s", event->Title());
}

void cCinetrove::GetTitle(void)
{
  dsyslog("Cinetrove: Getting title");
  searchChannel = cDevice::CurrentChannel() + channelModifier; // 0 without a primary device
  LOCK_CHANNELS_READ;
  LOCK_SCHEDULES_READ;
  const cChannel *Channel = Channels->GetByNumber(searchChannel);
  prevChannel.Set(Channels->GetByNumber(searchChannel - 1));
  nextChannel.Set(Channels->GetByNumber(searchChannel + 1));
  const cSchedule *Schedule = Channel && Schedules ? Schedules->GetSchedule(Channel->GetChannelID()) : NULL;
  const cEvent *Source = NULL;
  if (Schedule)
     Source = eventToggle ? Schedule->GetFollowingEvent() : Schedule->GetPresentEvent();
  if (Source && isempty(Source->Title()))
     Source = NULL; // nothing to search for
  if (Source) {
     if (replace == 1) {
        event.reset(CopyEvent(Source->EventID(), Source));
        hostChannel = Channel->GetChannelID();
        }
     else {
        sourceEventId = Source->EventID();
        event.reset(CopyEvent(SUBSTITUTEID, Source));
        dsyslog("Cinetrove: Title is %s", event->Title());
        }
     }
}

// Writes the answer into the broadcaster's own event, if VDR still has it.
static void SetHostDescription(tEventID EventID, const char *Description)
{
  LOCK_SCHEDULES_WRITE;
  if (const cSchedule *Schedule = Schedules->GetSchedule(hostChannel)) {
     if (cEvent *Event = const_cast<cEvent *>(Schedule->GetEventById(EventID)))
        Event->SetDescription(Description);
     }
}

void cCinetrove::RunScript(void)
{
  const char *Keyword = ModeKeyword(live, getimages);
  if (!event) {
     NoData();
     return;
     }
  Skins.Message(mtStatus, tr("Checking IMDb..."));
  unlink(MOVIEDATA); // an answer left by an earlier run must never be shown
  cString Command = cString::sprintf("cinetrove.sh %s %s", ShellQuote(event->Title()).c_str(), Keyword);
  dsyslog("Cinetrove: Script-command: %s", *Command);
  int Status = SystemExec(Command);
  Skins.Message(mtStatus, NULL);
  eScriptOutcome Outcome = ScriptOutcome(Status);
  if (Outcome == soNoData)
     NoData();
  else {
     if (Outcome == soMPlayer) {
        dsyslog("Cinetrove: mplayer running");
        mayToggle = false;
        event.reset(new cEvent(SUBSTITUTEID));
        event->SetTitle(tr("MPlayer-Replay"));
        hostChannel = tChannelID::InvalidID;
        prevChannel.Clear();
        nextChannel.Clear();
        }
     dsyslog("Cinetrove: Loading moviedata");
     std::string MovieData;
     if (ReadResultFile(MOVIEDATA, MovieData)) {
        event->SetDescription(MovieData.c_str());
        if (hostChannel.Valid())
           SetHostDescription(event->EventID(), MovieData.c_str());
        }
     else
        NoData();
     }
  FileImage();
}

void cCinetrove::NoData(void)
{
  dsyslog("Cinetrove: No data");
  Skins.Message(mtError, tr("No data found!"));
}

void cCinetrove::FileImage(void)
{
  if (getimages != 1)
     return;
  dsyslog("Cinetrove: Moving image");
  std::string Dir = ShellQuote(strImagesDir);
  if (sourceEventId)
     SystemExec(cString::sprintf("cp /tmp/img.jpg %s/%i.jpg 2>/dev/null", Dir.c_str(), int(sourceEventId)));
  if (SystemExec(cString::sprintf("mv /tmp/img.jpg %s/%i.jpg 2>/dev/null", Dir.c_str(), int(event->EventID()))) != 0)
     SystemExec(cString::sprintf("rm  %s/999999.jpg 2>/dev/null", Dir.c_str()));
}

// --- cCinetroveDisplay -----------------------------------------------------

cCinetroveDisplay::cCinetroveDisplay(void)
:cOsdMenu(tr("IMDb-Info"))
{
  SetMenuCategory(mcEvent);
  for (int i = 0; i < 4; i++)
      helpTexts[i] = NULL;
  Display();
}

cCinetroveDisplay::~cCinetroveDisplay()
{
  for (int i = 0; i < 4; i++)
      free(helpTexts[i]);
}

void cCinetroveDisplay::SetHelpTexts(const char *Texts[4])
{
  char *t[4];
  for (int i = 0; i < 4; i++)
      t[i] = strdup(Texts[i]);
  SetHelp(t[0], t[1], t[2], t[3]);
  // the old texts are no longer shown once SetHelp() has the new ones
  for (int i = 0; i < 4; i++) {
      free(helpTexts[i]);
      helpTexts[i] = t[i];
      }
}

void cCinetroveDisplay::Display(void)
{
  const char *Texts[4];
  HelpTexts(prevChannel.number ? *prevChannel.name : NULL, nextChannel.number ? *nextChannel.name : NULL, eventToggle, mayToggle, Texts);
  SetHelpTexts(Texts);
  cOsdMenu::Display();
  if (event) {
     DisplayMenu()->SetEvent(event.get());
     cStatus::MsgOsdTextItem(event->Title());
     }
}

void cCinetroveDisplay::Lookup(void)
{
  cCinetrove Search; // does its work in its constructor
  Display();
}

eOSState cCinetroveDisplay::ProcessKey(eKeys Key)
{
  bool Up, Page;
  if (ScrollKey(Key, Up, Page)) {
     DisplayMenu()->Scroll(Up, Page);
     return osContinue;
     }
  eOSState state = cOsdMenu::ProcessKey(Key);
  if (state != osUnknown)
     return state;
  switch (Key) {
    case kOk:     return osUser3; // leaves the page open and does nothing
    case kRed:    if (prevChannel.number) {
                     channelModifier--;
                     Lookup();
                     }
                  break;
    case kGreen:  if (eventToggle && mayToggle) {
                     eventToggle = false;
                     Lookup();
                     }
                  break;
    case kYellow: if (!eventToggle && mayToggle) {
                     eventToggle = true;
                     Lookup();
                     }
                  break;
    case kBlue:   if (nextChannel.number) {
                     channelModifier++;
                     Lookup();
                     }
                  break;
    default:      break;
    }
  return osContinue;
}

// --- cMenuSetupCinetrove ---------------------------------------------------

cMenuSetupCinetrove::cMenuSetupCinetrove(void)
{
  // The items edit the settings in place: a change counts at once and is
  // kept over a restart only when the page is confirmed.
  Add(new cMenuEditBoolItem(tr("Hide main menu entry"), &hide, trVDR("no"), trVDR("yes")));
  Add(new cMenuEditBoolItem(tr("Live-Entry despite replay"), &live, trVDR("no"), trVDR("yes")));
  Add(new cMenuEditBoolItem(tr("Replace original info (temporarily)"), &replace, trVDR("no"), trVDR("yes")));
  Add(new cMenuEditBoolItem(tr("Download EPG-Images"), &getimages, trVDR("no"), trVDR("yes")));
}

cMenuSetupCinetrove::~cMenuSetupCinetrove()
{
}

void cMenuSetupCinetrove::Store(void)
{
  SetupStore("HideMenu", hide);
  SetupStore("LiveEntry", live);
  SetupStore("ReplaceInfo", replace);
  SetupStore("GetImages", getimages);
}

// --- cPluginCinetrove ------------------------------------------------------

cPluginCinetrove::cPluginCinetrove(void)
{
  imagesDirSet = false;
}

cPluginCinetrove::~cPluginCinetrove()
{
}

const char *cPluginCinetrove::Version(void)
{
  return VERSION;
}

const char *cPluginCinetrove::Description(void)
{
  return DESCRIPTION;
}

const char *cPluginCinetrove::CommandLineHelp(void)
{
  return "  -i <IMAGESDIR>, --epgimages=<IMAGESDIR> Set directory where epgimages are stored\n";
}

bool cPluginCinetrove::ProcessArgs(int argc, char *argv[])
{
  static const struct option long_options[] = {
    { "epgimages", required_argument, NULL, 'i' },
    { NULL, 0, NULL, 0 }
    };
  int c;
  while ((c = getopt_long(argc, argv, "i:", long_options, NULL)) != -1) {
        switch (c) {
          case 'i': CopyImagesDir(strImagesDir, optarg);
                    imagesDirSet = true;
                    break;
          default:  return false;
          }
        }
  return true;
}

bool cPluginCinetrove::Start(void)
{
  // The phrases are VDR's gettext catalogue "vdr-cinetrove", bound by VDR itself.
  if (!imagesDirSet) {
     CopyImagesDir(strImagesDir, cString::sprintf("%s/epgimages", cVideoDirectory::Name()));
     imagesDirSet = true;
     }
  return true;
}

void cPluginCinetrove::Housekeeping(void)
{
}

const char *cPluginCinetrove::MainMenuEntry(void)
{
  return hide ? NULL : tr(MAINMENUENTRY);
}

cOsdObject *cPluginCinetrove::MainMenuAction(void)
{
  channelModifier = 0;
  eventToggle = false;
  cCinetrove Search; // does its work in its constructor
  if (!event)
     return NULL; // the lookup has said "No data found!"
  return new cCinetroveDisplay;
}

cMenuSetupPage *cPluginCinetrove::SetupMenu(void)
{
  return new cMenuSetupCinetrove;
}

bool cPluginCinetrove::SetupParse(const char *Name, const char *Value)
{
  if (!strcasecmp(Name, "HideMenu"))
     hide = ParseSetupValue(Value);
  if (!strcasecmp(Name, "LiveEntry"))
     live = ParseSetupValue(Value);
  if (!strcasecmp(Name, "ReplaceInfo"))
     replace = ParseSetupValue(Value);
  if (!strcasecmp(Name, "GetImages"))
     getimages = ParseSetupValue(Value);
  return true;
}

cString cPluginCinetrove::SVDRPCommand(const char *, const char *, int &)
{
  return NULL; // no SVDRP commands
}

VDRPLUGINCREATOR(cPluginCinetrove); // Don't touch this!
