// test_context.cc: what the script learns about the programme through its
// environment (live, colour keys, replace mode, replay, hostile text), and
// the digit keys that look the programme on the page up again

#include "checks.h"
#include "scriptenv.h"

#include <memory>
#include <sys/stat.h>

using namespace e2e;

namespace {

using Args = std::vector<std::string>;

// Channels 4-6 carry a present and a following event with a context each,
// made once, so their start times stay what vdr was given.
std::vector<EpgEvent> Events(int ch)
{
  static std::map<int, std::vector<EpgEvent>> made;
  if (!made.count(ch)) {
    std::vector<EpgEvent> e = PresentAndFollowing(100 * ch, "Present " + std::to_string(ch), "Following " + std::to_string(ch));
    e[0].shortText = "Spielfilm, USA 1962";
    e[0].description = "Ein \"alter\" Film.\nMit John Wayne.\n\xc3\x9c" "ber $HOME";
    e[1].shortText = "Folge " + std::to_string(ch);
    e[1].duration = 2700;
    made[ch] = e;
  }
  return made[ch];
}

void LoadContextEpg(Vdr &vdr)
{
  for (int ch : {4, 5, 6})
    vdr.PutEpg(ch, Events(ch));
}

void LookUp(Vdr &vdr, int channel)
{
  vdr.CloseMenu();
  vdr.SwitchChannel(channel);
  vdr.OpenCinetrove();
}

class Context : public SharedVdrTest {
protected:
  static void SetUpTestSuite()
  {
    vdr = std::make_unique<StartedVdr>(VdrConfig{}, std::vector<int>{});
    LoadContextEpg(*vdr);
  }
};

} // namespace

TEST_F(Context, PresentFollowingAndNeighbourArriveByteForByte)
{
  LookUp(*vdr, 5);
  vdr->Keys("Yellow");
  vdr->Keys("Blue");
  vdr->Keys("Green");
  ASSERT_EQ(vdr->FakeCalls().size(), 4u);
  EXPECT_EQ(ScriptVars(*vdr, 1), ContextOf(*vdr, Events(5)[0], "Kanal 5"));
  EXPECT_EQ(ScriptVars(*vdr, 2), ContextOf(*vdr, Events(5)[1], "Kanal 5"));
  EXPECT_EQ(ScriptVars(*vdr, 3), ContextOf(*vdr, Events(6)[1], "Kanal 6"));
  EXPECT_EQ(ScriptVars(*vdr, 4), ContextOf(*vdr, Events(6)[0], "Kanal 6"));
}

// Whatever the broadcaster sends reaches the script as data: cut at 8 KiB on
// a character boundary and otherwise unchanged, and the shell runs none of it.
TEST_F(Context, HostileLongDescriptionArrivesCutAndRunsNothing)
{
  const std::string pwned = vdr->Dir() + "/pwned";
  std::string text = "It's \"quoted\" $(touch " + pwned + "1) `touch " + pwned + "2` ${HOME} ; touch " + pwned + "3 '\n"
                     "second line\\n\ttab\n";
  while (text.size() < 8191)
    text += "x";
  text.resize(8191);
  text += "\xc3\xa4 and more after the cut";  // "ä" straddles byte 8192
  std::vector<EpgEvent> e = Events(5);
  e[0].description = text;
  e[0].shortText = "'; touch " + pwned + "4; '$(touch " + pwned + "5)";
  vdr->PutEpg(5, e);
  LookUp(*vdr, 5);
  ASSERT_EQ(vdr->FakeCalls().size(), 1u);
  Vars v = ScriptVars(*vdr, 1);
  EXPECT_EQ(v["CINETROVE_DESCRIPTION"].size(), 8191u);
  EXPECT_TRUE(v["CINETROVE_DESCRIPTION"] == text.substr(0, 8191)) << "the text was changed";
  EXPECT_EQ(v["CINETROVE_SHORTTEXT"], e[0].shortText);
  for (int i = 1; i <= 5; i++)
    EXPECT_FALSE(FileExists(pwned + std::to_string(i))) << "the shell ran part of the text";
  vdr->PutEpg(5, Events(5));
}

TEST_F(Context, DigitLooksUpTheSameProgrammeWithTheChoice)
{
  LookUp(*vdr, 5);
  vdr->Keys("Yellow");  // the following event of channel 5
  vdr->FakeSet("moviedata.3", "The chosen film\n");
  size_t mark = vdr->Mark();
  vdr->Keys("2");
  std::vector<Args> calls = vdr->FakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], calls[1]);
  EXPECT_EQ(ScriptVars(*vdr, 3), With(ScriptVars(*vdr, 2), "CINETROVE_CHOICE", "2"));
  EXPECT_TRUE(Shown(vdr->RecordSince(mark), "Checking IMDb..."));
  MenuState m = vdr->Menu();
  EXPECT_EQ(m.title, "IMDb-Info");
  ASSERT_TRUE(m.event);
  EXPECT_EQ(m.event->title, Field("Following 5"));
  EXPECT_EQ(m.event->description, Field("The chosen film\n"));
  EXPECT_EQ(m.buttons, (std::vector<Field>{Field("Kanal 4"), Field("<<"), Field(""), Field("Kanal 6")}));
  // the next colour key is a plain lookup of its own programme
  vdr->Keys("Blue");
  ASSERT_EQ(vdr->FakeCalls().size(), 4u);
  EXPECT_EQ(vdr->FakeCalls()[3].at(0), "Following 6");
  EXPECT_EQ(ScriptVars(*vdr, 4), ContextOf(*vdr, Events(6)[1], "Kanal 6"));
  for (const char *digit : {"0", "9"}) {
    SCOPED_TRACE(digit);
    size_t n = vdr->FakeCalls().size();
    vdr->Keys(digit);
    ASSERT_EQ(vdr->FakeCalls().size(), n + 1);
    EXPECT_EQ(vdr->FakeCalls()[n].at(0), "Following 6");
    EXPECT_EQ(ScriptVars(*vdr, n + 1), With(ContextOf(*vdr, Events(6)[1], "Kanal 6"), "CINETROVE_CHOICE", digit));
  }
}

// The programme on the page, not the one the viewer watches now.
TEST_F(Context, DigitStaysOnTheProgrammeOfThePage)
{
  LookUp(*vdr, 5);
  vdr->Keys("Blue");
  vdr->Keys("1");
  ASSERT_EQ(vdr->FakeCalls().size(), 3u);
  EXPECT_EQ(vdr->FakeCalls()[2].at(0), "Present 6");
  EXPECT_EQ(ScriptVars(*vdr, 3), With(ContextOf(*vdr, Events(6)[0], "Kanal 6"), "CINETROVE_CHOICE", "1"));
  ASSERT_TRUE(vdr->Menu().event);
  EXPECT_EQ(vdr->Menu().event->title, Field("Present 6"));
}

TEST_F(Context, DigitsRunNothingOnAnMPlayerPageOrAnEmptyOne)
{
  vdr->FakeSet("exit", "2");
  LookUp(*vdr, 5);
  ASSERT_EQ(vdr->FakeCalls().size(), 1u);
  ASSERT_TRUE(vdr->Menu().event);
  ASSERT_EQ(vdr->Menu().event->title, Field("MPlayer-Replay"));
  vdr->Keys("1 5 0");
  EXPECT_EQ(vdr->FakeCalls().size(), 1u);
  // a digit whose lookup says MPlayer turns the page into an MPlayer page
  vdr->FakeSet("exit", "0");
  LookUp(*vdr, 5);
  vdr->FakeSet("exit", "2");
  vdr->Keys("3");
  ASSERT_EQ(vdr->FakeCalls().size(), 3u);
  vdr->Keys("3");
  EXPECT_EQ(vdr->FakeCalls().size(), 3u);
  // a page without an event: channel 3 has no EPG
  vdr->FakeSet("exit", "0");
  LookUp(*vdr, 4);
  vdr->Keys("Red");
  ASSERT_FALSE(vdr->Menu().eventCalled);
  vdr->Keys("7");
  EXPECT_EQ(vdr->FakeCalls().size(), 4u);
}

// Only the plugin decides these variables: inherited ones never reach the
// script, CINETROVE_CONF does.
TEST(ContextInherited, VdrsOwnVariablesDoNotReachTheScript)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.env = {"CINETROVE_SHORTTEXT=inherited", "CINETROVE_DESCRIPTION=inherited", "CINETROVE_CHOICE=7",
           "CINETROVE_MOVIEDATA=/tmp/elsewhere", "CINETROVE_IMG=/tmp/elsewhere.jpg", "CINETROVE_PROC=/nonexistent",
           "CINETROVE_DEADLINE_MS=1", "CINETROVE_CONF=/etc/vdr/other.conf"};
  Vdr vdr(c);
  vdr.Start();
  std::vector<EpgEvent> e = Events(5);
  e[0].shortText = "";
  e[0].description = "";
  vdr.PutEpg(5, e);
  vdr.FakeSet("moviedata", "x");
  LookUp(vdr, 5);
  ASSERT_EQ(vdr.FakeCalls().size(), 1u);
  Vars expected = ContextOf(vdr, e[0], "Kanal 5");
  expected["CINETROVE_CONF"] = "/etc/vdr/other.conf";
  EXPECT_EQ(ScriptVars(vdr, 1), expected);
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// In replace mode the event's description becomes the answer; the next
// lookup still hands on the broadcaster's text, and an answer of ours that
// VDR kept over a restart is handed on as no text at all.
TEST(ContextReplace, TheBroadcastersTextNotTheFirstAnswer)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.setup = {{"cinetrove.ReplaceInfo", "1"}};
  Vdr vdr(c);
  vdr.Start();
  LoadContextEpg(vdr);
  const std::string answer = "Der Film\nFilm, 1962\nIMDb: tt0000001 \xc2\xb7 data of 2026-12-22\n";
  vdr.FakeSet("moviedata", answer);
  LookUp(vdr, 5);
  ASSERT_TRUE(vdr.Menu().event);
  ASSERT_EQ(vdr.Menu().event->description, Field(answer));
  vdr.FakeSet("exit", "1");
  LookUp(vdr, 5);
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->description, Field(answer)) << "VDR's event holds the answer";
  EXPECT_EQ(ScriptVars(vdr, 1), ContextOf(vdr, Events(5)[0], "Kanal 5"));
  EXPECT_EQ(ScriptVars(vdr, 2), ContextOf(vdr, Events(5)[0], "Kanal 5"));
  vdr.Keys("1");
  EXPECT_EQ(ScriptVars(vdr, 3), With(ContextOf(vdr, Events(5)[0], "Kanal 5"), "CINETROVE_CHOICE", "1"));
  // an event whose text is an answer of ours, as epg.data gives it after a restart
  std::vector<EpgEvent> e = Events(6);
  e[0].description = "Der Film\nIMDb \xc2\xb7 Daten vom 22.12.2026";
  vdr.PutEpg(6, e);
  LookUp(vdr, 6);
  Vars expected = ContextOf(vdr, e[0], "Kanal 6");
  expected.erase("CINETROVE_DESCRIPTION");
  EXPECT_EQ(ScriptVars(vdr, 4), expected);
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

TEST(ContextReplay, TheRecordingsInfoAndItsDigit)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.recordings = {{"Film", std::string("Recorded Film"), "Western, USA 1962", "Recorded \"text\" $(id)", {}}};
  Vdr vdr(c);
  vdr.Start();
  LoadContextEpg(vdr);
  vdr.FakeSet("moviedata", "x");
  vdr.PlayRecording("Film");
  vdr.OpenCinetrove();
  vdr.Keys("4");
  std::vector<Args> calls = vdr.FakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Args{"Recorded Film", "VDRPLUGIN_NOIMG"}));
  EXPECT_EQ(calls[1], calls[0]);
  Vars expected = Always(vdr);
  expected["CINETROVE_SHORTTEXT"] = "Western, USA 1962";
  expected["CINETROVE_DESCRIPTION"] = "Recorded \"text\" $(id)";
  expected["CINETROVE_DURATION"] = "1800";
  expected["CINETROVE_START"] = "1577909700";
  expected["CINETROVE_CHANNEL"] = "Kanal 5";
  EXPECT_EQ(ScriptVars(vdr, 1), expected);
  EXPECT_EQ(ScriptVars(vdr, 2), With(expected, "CINETROVE_CHOICE", "4"));
  vdr.StopReplay();
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}
