// test_replay.cc: lookups while vdr replays one of its recordings

#include "checks.h"

#include <memory>
#include <unistd.h>

using namespace e2e;

namespace {

using Args = std::vector<std::string>;

// Checks what the plugin looks up while vdr replays a recording, after the replay has stopped, and
// once the recording has left vdr's list. One vdr process, started on channel 5, serves the whole
// suite; SetUp resets the fake script's state, and TearDown closes the menu and ends the replay.
// Other changes, such as a setup option or a renamed directory, carry over to the next test unless
// the test undoes them. The tests start a replay, open the plugin and compare the script's
// recorded arguments with the menu shown.
std::vector<Field> Empty4()
{
  return {Field(""), Field(""), Field(""), Field("")};
}

} // namespace

class Replay : public testing::Test {
protected:
  static std::unique_ptr<Vdr> vdr;
  static void SetUpTestSuite()
  {
    VdrConfig c;
    c.startChannel = 5;
    // The component strings hold stream, type, language and description; the record shows them
    // joined by '|'.
    c.recordings = {{"Film", std::string("Recorded Film"), "Recorded short", "Recorded text", {"2 03 deu stereo", "1 01 deu 4:3"}},
                    {"Untitled", std::nullopt, "", "", {}}};
    vdr = std::make_unique<StartedVdr>(c, std::vector<int>{4, 5, 6});
  }
  static void TearDownTestSuite() { vdr.reset(); }
  void SetUp() override
  {
    RemoveSharedFiles();
    vdr->FakeReset();
    vdr->FakeSet("moviedata", "answer");
  }
  void TearDown() override
  {
    // Checked first, while the menu and the replay are still as the test left them.
    ExpectHealthy(*vdr);
    vdr->CloseMenu();
    vdr->StopReplay();
    RemoveSharedFiles();
  }
  // Switches "Live-Entry despite replay" on the setup page, unconfirmed.
  void ToggleLiveEntry()
  {
    vdr->OpenPluginSetup("cinetrove");
    vdr->Keys("Down Right Back");
    vdr->CloseMenu();
  }
};
std::unique_ptr<Vdr> Replay::vdr;

TEST_F(Replay, LooksUpTheRecording)
{
  vdr->PlayRecording("Film");
  // The log runs on across tests, so its length is kept here and the older lines are cut off
  // before comparing.
  size_t before = vdr->CinetroveLog().size();
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls(), (std::vector<Args>{{"Recorded Film", "VDRPLUGIN_NOIMG"}}));
  MenuState m = vdr->Menu();
  EXPECT_EQ(m.title, "IMDb-Info");
  // An assertion, because the lines below dereference the event.
  ASSERT_TRUE(m.event);
  EXPECT_EQ(m.event->title, Field("Recorded Film"));
  EXPECT_EQ(m.event->shortText, Field("Recorded short"));
  // The description is the fake's moviedata set in SetUp, not the recording's own text.
  EXPECT_EQ(m.event->description, Field("answer"));
  EXPECT_EQ(m.event->id, 999999u);
  EXPECT_EQ(m.event->components, "2 03 deu stereo|1 01 deu 4:3");
  EXPECT_EQ(m.buttons, Empty4());
  vdr->Keys("Red Green Yellow Blue");
  EXPECT_EQ(vdr->FakeCalls().size(), 1u) << "no stepping during a replay";
  std::vector<std::string> log = vdr->CinetroveLog();
  log.erase(log.begin(), log.begin() + before);
  const std::string file = vdr->VideoDir() + "/Film/2020-01-01.20.00.5-0.rec";
  EXPECT_EQ(log, (std::vector<std::string>{"7 Cinetrove: Starting search", "7 Cinetrove: Replaying path " + file,
                                           "7 Cinetrove: Replaying Recorded Film",
                                           "7 Cinetrove: Script-command: cinetrove.sh 'Recorded Film' VDRPLUGIN_NOIMG",
                                           "7 Cinetrove: Loading moviedata"}));
}

TEST_F(Replay, LiveEntryLooksUpTheLiveChannel)
{
  vdr->PlayRecording("Film");
  ToggleLiveEntry();
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls(), (std::vector<Args>{{"Present 5", "VDRPLUGIN_LIVE_NOIMG"}}));
  // Channel 5 has neighbours 4 and 6, so stepping is offered here, unlike in a lookup of the
  // recording.
  EXPECT_EQ(vdr->Menu().buttons, (std::vector<Field>{Field("Kanal 4"), Field(""), Field(">>"), Field("Kanal 6")}));
  vdr->CloseMenu();
  // Switches the option back for the tests that follow. The checks above are EXPECTs, so this runs
  // even when one of them fails.
  ToggleLiveEntry();
}

// vdr itself gives a recording whose info has no title the recording's name.
TEST_F(Replay, RecordingWithoutInfoTitleIsSearchedByItsName)
{
  vdr->PlayRecording("Untitled");
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls(), (std::vector<Args>{{"Untitled", "VDRPLUGIN_NOIMG"}}));
  EXPECT_EQ(vdr->Menu().title, "IMDb-Info");
  EXPECT_EQ(vdr->Menu().buttons, Empty4());
}

TEST_F(Replay, AfterTheReplayTheLiveChannelCountsAgain)
{
  vdr->PlayRecording("Film");
  vdr->StopReplay();
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls(), (std::vector<Args>{{"Present 5", "VDRPLUGIN_NOIMG"}}));
}

// The replayed recording vanishes from vdr's list (its directory renamed and
// the list re-read): nothing to search for, no page, vdr runs on.
TEST_F(Replay, RecordingGoneFromTheList)
{
  vdr->PlayRecording("Untitled");
  ASSERT_EQ(rename((vdr->VideoDir() + "/Untitled").c_str(), (vdr->VideoDir() + "/Moved").c_str()), 0);
  vdr->CmdOk("UPDR");
  bool gone = false;
  // The list may change some time after UPDR has replied, so it is polled: up to 200 rounds with
  // 20 ms pauses, about 4 seconds plus the commands' own time.
  for (int i = 0; i < 200 && !gone; i++) {
    std::string list = vdr->Cmd("LSTR").Text();
    // The new name must be there too; a list that is merely empty for a moment would also lack the
    // old one.
    gone = list.find("Untitled") == std::string::npos && list.find("Moved") != std::string::npos;
    if (!gone)
      usleep(20000);
  }
  ASSERT_TRUE(gone) << "vdr did not re-read its recordings";
  // Without a running replay the plugin would look up the live channel, and the test would prove
  // nothing.
  ASSERT_NE(vdr->State().find("replaying=1"), std::string::npos);
  size_t mark = vdr->Mark();
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls(), std::vector<Args>{});
  bool noData = false;
  // The message counts whether it was drawn in an open menu or in a message display of its own;
  // field 0 is its type, field 1 its text.
  for (const RecLine &l : vdr->RecordSince(mark))
    noData = noData || ((l.kind == "menu.SetMessage" || l.kind == "message.SetMessage") && l.F(0) == "3" && l.F(1) == "No data found!");
  EXPECT_TRUE(noData);
  EXPECT_NE(vdr->Menu().title, "IMDb-Info");
  vdr->StopReplay();
  rename((vdr->VideoDir() + "/Moved").c_str(), (vdr->VideoDir() + "/Untitled").c_str());
  vdr->CmdOk("UPDR");
}
