/*
 * cinetrove.c: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "cinetrove.h"
#include "helpers.h"
#include "runner.h"
#include <getopt.h>
#include <memory>
#include <sys/stat.h>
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
static const char *IMAGE          = "/tmp/img.jpg";     // and its picture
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

// The programme the page shows, so that a digit can look it up again.
struct tTarget {
  bool valid;
  bool replay;
  cString recording;   // replay: the recording's file name
  tChannelID channel;  // live: the broadcast event's channel and ID
  tEventID eventId;
  };

static tTarget target = { false, false, NULL, tChannelID::InvalidID, 0 };
static bool mplayerPage = false;   // the page shows an MPlayer outcome
static cBroadcastTexts broadcastTexts;

static std::string EventKey(const tChannelID &Channel, tEventID EventID)
{
  return std::string(*Channel.ToString()) + "/" + std::to_string(EventID);
}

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

cCinetrove::cCinetrove(int Choice)
{
  dsyslog("Cinetrove: Starting search");
  choice = Choice;
  searchChannel = 0;
  sourceEventId = 0;
  hasBroadcast = false;
  tTarget Again = target;
  target.valid = false;
  mplayerPage = false;
  retiredEvent = std::move(event);
  hostChannel = tChannelID::InvalidID;
  prevChannel.Clear();
  nextChannel.Clear();
  mayToggle = true;
  if (choice >= 0) {
     // the programme on the page once more, wherever the viewer is now
     if (Again.replay)
        replayFileName = Again.recording;
     }
  else {
     cDevice *Device = cDevice::PrimaryDevice();
     if (Device && Device->Replaying() && live == 0)
        replayFileName = cReplayControl::NowReplaying();
     }
  if (*replayFileName)
     GetReplayTitle();
  else
     GetTitle(choice >= 0 ? &Again : NULL);
  RunScript();
}

void cCinetrove::SetContext(const char *ShortText, const char *Description, int Duration, time_t Start, const char *Channel)
{
  context.clear();
  if (!isempty(ShortText))
     context.push_back({ "CINETROVE_SHORTTEXT", ShortText });
  hasBroadcast = Description != NULL;
  broadcast = Description ? Description : "";
  if (!isempty(Description)) {
     std::string Text = Description;
     CutUtf8(Text, DESCRIPTIONMAX);
     context.push_back({ "CINETROVE_DESCRIPTION", Text });
     }
  if (Duration > 0)
     context.push_back({ "CINETROVE_DURATION", std::to_string(Duration) });
  if (Start > 0)
     context.push_back({ "CINETROVE_START", std::to_string((long long)Start) });
  if (!isempty(Channel))
     context.push_back({ "CINETROVE_CHANNEL", Channel });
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
       // an answer of ours recorded with the event is no broadcaster's text
       const char *Description = Source->Description();
       SetContext(Source->ShortText(), IsCinetroveAnswer(Description) ? NULL : Description,
                  Source->Duration() > 0 ? Source->Duration() : Recording->LengthInSeconds(),
                  Source->StartTime() > 0 ? Source->StartTime() : Recording->Start(), Info->ChannelName());
       target.valid = true;
       target.replay = true;
       target.recording = replayFileName;
       }
  }
  if (event)
     dsyslog("Cinetrove: Replaying %s", event->Title());
}

void cCinetrove::GetTitle(const tTarget *Again)
{
  dsyslog("Cinetrove: Getting title");
  if (!Again)
     searchChannel = cDevice::CurrentChannel() + channelModifier; // 0 without a primary device
  LOCK_CHANNELS_READ;
  LOCK_SCHEDULES_READ;
  const cChannel *Channel = NULL;
  if (Again) {
     if (Again->valid && (Channel = Channels->GetByChannelID(Again->channel)) != NULL)
        searchChannel = Channel->Number();
     }
  else
     Channel = Channels->GetByNumber(searchChannel);
  if (Channel || !Again) {
     prevChannel.Set(Channels->GetByNumber(searchChannel - 1));
     nextChannel.Set(Channels->GetByNumber(searchChannel + 1));
     }
  const cSchedule *Schedule = Channel && Schedules ? Schedules->GetSchedule(Channel->GetChannelID()) : NULL;
  const cEvent *Source = NULL;
  if (Schedule) {
     if (Again)
        Source = Schedule->GetEventById(Again->eventId);
     else
        Source = eventToggle ? Schedule->GetFollowingEvent() : Schedule->GetPresentEvent();
     }
  if (Source && isempty(Source->Title()))
     Source = NULL; // nothing to search for
  if (Source) {
     target.valid = true;
     target.replay = false;
     target.channel = Channel->GetChannelID();
     target.eventId = Source->EventID();
     SetContext(Source->ShortText(), broadcastTexts.Broadcast(EventKey(target.channel, target.eventId), Source->Description()),
                Source->Duration(), Source->StartTime(), Channel->Name());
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

// The folder only this user can use, for the answer and picture of our own
// script; NULL when it is not safe, and then the fixed /tmp files serve.
static const char *PrivateDir(void)
{
  const char *Dir = cPlugin::CacheDirectory(PLUGIN_NAME_I18N);
  if (Dir && PreparePrivateDir(Dir))
     return Dir;
  esyslog("cinetrove: %s is not a private directory of this user, the script answers through /tmp", Dir ? Dir : "the cache directory");
  return NULL;
}

void cCinetrove::RunScript(void)
{
  const char *Keyword = ModeKeyword(live, getimages);
  if (!event) {
     NoData();
     return;
     }
  Skins.Message(mtStatus, tr("Checking IMDb..."));
  tScriptValues Values = context;
  Values.push_back({ "CINETROVE_DEADLINE_MS", std::to_string(SCRIPTBOUNDMS) });
  if (choice >= 0)
     Values.push_back({ "CINETROVE_CHOICE", std::to_string(choice) });
  std::string Answer, Image;
  if (const char *Dir = PrivateDir()) {
     Answer = std::string(Dir) + "/moviedata";
     Image = std::string(Dir) + "/img.jpg";
     Values.push_back({ "CINETROVE_MOVIEDATA", Answer });
     Values.push_back({ "CINETROVE_IMG", Image });
     unlink(Answer.c_str());
     unlink(Image.c_str());
     }
  unlink(MOVIEDATA); // an answer left by an earlier run must never be shown
  cString Command = cString::sprintf("cinetrove.sh %s %s", ShellQuote(event->Title()).c_str(), Keyword);
  dsyslog("Cinetrove: Script-command: %s", *Command);
  tScriptRun Run = RunScriptCommand(Command, ScriptEnvironment(environ, Values));
  Skins.Message(mtStatus, NULL);
  // our own script answers in the private folder; any other one in /tmp
  struct stat st;
  if (Answer.empty() || lstat(Answer.c_str(), &st) != 0) {
     Answer = MOVIEDATA;
     Image = IMAGE;
     }
  eScriptOutcome Outcome = ScriptOutcome(Run.status);
  if (Run.timedOut) {
     esyslog("cinetrove: the search script was ended after %d s", SCRIPTBOUNDMS / 1000);
     Outcome = soNoData;
     }
  if (Outcome == soNoData)
     NoData();
  else {
     if (Outcome == soMPlayer) {
        dsyslog("Cinetrove: mplayer running");
        mayToggle = false;
        mplayerPage = true;
        event.reset(new cEvent(SUBSTITUTEID));
        event->SetTitle(tr("MPlayer-Replay"));
        hostChannel = tChannelID::InvalidID;
        prevChannel.Clear();
        nextChannel.Clear();
        }
     dsyslog("Cinetrove: Loading moviedata");
     std::string MovieData;
     bool Cut;
     if (ReadResultFile(Answer.c_str(), MovieData, &Cut)) {
        if (Cut)
           esyslog("cinetrove: the answer was cut to %d bytes", ANSWERMAX);
        event->SetDescription(MovieData.c_str());
        if (hostChannel.Valid()) {
           broadcastTexts.Remember(EventKey(hostChannel, event->EventID()), hasBroadcast ? broadcast.c_str() : NULL, MovieData.c_str());
           SetHostDescription(event->EventID(), MovieData.c_str());
           }
        }
     else
        NoData();
     }
  FileImage(Image.c_str());
}

void cCinetrove::NoData(void)
{
  dsyslog("Cinetrove: No data");
  Skins.Message(mtError, tr("No data found!"));
}

void cCinetrove::FileImage(const char *Image)
{
  if (getimages != 1)
     return;
  dsyslog("Cinetrove: Moving image");
  FilePicture(Image, strImagesDir, int(sourceEventId), int(event->EventID()));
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

void cCinetroveDisplay::Lookup(int Choice)
{
  cCinetrove Search(Choice); // does its work in its constructor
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
    case k0 ... k9: // the viewer picks another match for the programme on the page
                  if (target.valid && !mplayerPage)
                     Lookup(Key - k0);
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
