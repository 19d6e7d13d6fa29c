// test_lookup.cc: the lookup and the information page in the real vdr: what
// the script gets, what the page shows, colour-key stepping, exit statuses,
// replay, picture filing, translations and debug lines

#include "checks.h"
#include "names.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Drives a running vdr through lookups and checks what its fake script was called with, what the
// menu shows and which skin, status and log lines were recorded. The usual path is FakeSet to
// prepare the script's answer, LookUp to open the page, Keys to step on it, then FakeCalls, Menu
// and RecordSince to read the outcome. The answer or exit status has to be set before the lookup
// or key press that runs the script. The Lookup tests share one vdr, so a Mark or a log count
// taken first separates new lines from old ones. Tests that need other settings start a vdr of
// their own and remove the shared files before and after.
const size_t npos = std::string::npos;
using Args = std::vector<std::string>;
using Buttons = std::vector<Field>;

// Arguments go in the order red, green, yellow, blue. An empty string stands for a button without
// text and is compared as text, not as a null field.
Buttons B(const char *r, const char *g, const char *y, const char *b)
{
  return {Field(r), Field(g), Field(y), Field(b)};
}

// Messages shown since mark, as "type:text" (0 status, 3 error).
std::vector<std::string> Messages(const std::vector<RecLine> &lines)
{
  std::vector<std::string> r;
  // A SetMessage with a null text clears the line instead of showing something, so it is skipped
  // here; the order check in PageShowsTheAnswerForChannel5 reads those records itself.
  for (const RecLine &l : lines)
    if ((l.kind == "menu.SetMessage" || l.kind == "message.SetMessage") && !l.IsNull(1))
      r.push_back(l.F(0) + ":" + l.F(1));
  return r;
}

// Compares whole strings, so type and full text must both match. An empty list gives false, so an
// EXPECT_FALSE on it also passes when no message was recorded.
bool Contains(const std::vector<std::string> &v, const std::string &s)
{
  for (const std::string &x : v)
    if (x == s)
      return true;
  return false;
}


// Opens the page from the main menu on the given channel.
void LookUp(Vdr &vdr, int channel)
{
  // An open page is closed first so that the lookup starts from the main menu. The switch has to
  // come before OpenCinetrove, because the page takes its event from the channel that is current
  // when it opens.
  vdr.CloseMenu();
  vdr.SwitchChannel(channel);
  vdr.OpenCinetrove();
}

std::string Dump(const std::vector<RecLine> &lines)
{
  std::string r;
  for (const RecLine &l : lines) {
    r += l.kind;
    // Null fields are spelled out so that a failure message tells them from empty ones.
    for (size_t i = 0; i < l.fields.size(); i++)
      r += "\t" + (l.fields[i] ? *l.fields[i] : std::string("<null>"));
    r += "\n";
  }
  return r;
}

} // namespace

// --- one vdr, English, default settings --------------------------------------

class Lookup : public SharedVdrTest {
protected:
  // googletest calls this once per suite, before its first test. LookupBadAnswer inherits it and
  // is a suite of its own, so its cases run in another vdr than the plain Lookup tests.
  static void SetUpTestSuite() { vdr = std::make_unique<StartedVdr>(); }
};

// The answer becomes the description byte for byte, whatever its size.
TEST_F(Lookup, AnswerBytesReachTheSkinUnchanged)
{
  std::string big;
  // Each line has a tab, a control byte and a three-byte UTF-8 character, so filtering or recoding
  // on the way would show. The loop ends with the first line that reaches 200000 bytes, so the
  // text is a little longer than that.
  for (int i = 0; big.size() < 200000; i++)
    big += "line " + std::to_string(i) + " \t\x01 \xe2\x82\xac\n";
  // The empty string is a case of its own: an empty file still counts as an answer, so the no-data
  // message must stay away for it too.
  for (const std::string &answer : {std::string(""), std::string("one line, no newline"), std::string("\n\n\n"), big}) {
    SCOPED_TRACE(answer.size());
    vdr->FakeSet("moviedata", answer);
    size_t mark = vdr->Mark();
    LookUp(*vdr, 5);
    ASSERT_TRUE(vdr->Menu().event);
    // Compared inside EXPECT_TRUE so that a mismatch reports only the size and does not print some
    // 200000 bytes twice.
    EXPECT_TRUE(vdr->Menu().event->description.value_or("") == answer) << "got " << vdr->Menu().event->description.value_or("").size() << " bytes";
    EXPECT_FALSE(Contains(Messages(vdr->RecordSince(mark)), "3:No data found!"));
  }
}

TEST_F(Lookup, PageShowsTheAnswerForChannel5)
{
  const std::string answer = "Plot: a \"quoted\" line\n\tindented\\backslash\nUmlaute: \xc3\xa4\xc3\xb6\xc3\xbc\n\nlast line";
  vdr->FakeSet("moviedata", answer);
  size_t mark = vdr->Mark();
  LookUp(*vdr, 5);
  // The whole list is compared, so a second script run or an extra argument fails as well. The
  // second argument is the mode keyword that belongs to the default settings.
  EXPECT_EQ(vdr->FakeCalls(), (std::vector<Args>{{"Present 5", "VDRPLUGIN_NOIMG"}}));
  MenuState m = vdr->Menu();
  EXPECT_EQ(m.title, "IMDb-Info");
  ASSERT_TRUE(m.event) << Dump(vdr->RecordSince(mark));
  EXPECT_EQ(m.event->title, Field("Present 5"));
  EXPECT_EQ(m.event->shortText, Field("Present short"));
  EXPECT_EQ(m.event->description, Field(answer));
  // The page shows a copy of the event under this fixed ID. Only replace mode shows the broadcast
  // event under its own ID, which is 500 for Present 5.
  EXPECT_EQ(m.event->id, 999999u);
  EXPECT_EQ(m.event->duration, 3600);
  EXPECT_EQ(m.event->components, "2 03 deu stereo");
  EXPECT_EQ(m.buttons, B("Kanal 4", "", ">>", "Kanal 6"));
  std::vector<RecLine> since = vdr->RecordSince(mark);
  std::vector<std::string> msgs = Messages(since);
  EXPECT_TRUE(Contains(msgs, "0:Checking IMDb...")) << Dump(since);
  EXPECT_FALSE(Contains(msgs, "3:No data found!"));
  // "Checking IMDb..." stands while the script runs and is cleared after it
  std::vector<std::string> order;
  // A clearing message counts only when the last entry is "script", so clears before the call and
  // repeated ones after it add nothing. A second script run or a repeated "Checking" message does
  // lengthen the list and fails the comparison.
  for (const RecLine &l : since) {
    if (l.kind == "menu.SetMessage" && l.F(1) == "Checking IMDb...")
      order.push_back("checking");
    else if (l.kind == "fake.Call")
      order.push_back("script");
    else if (l.kind == "menu.SetMessage" && l.IsNull(1) && !order.empty() && order.back() == "script")
      order.push_back("cleared");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"checking", "script", "cleared"})) << Dump(since);
  bool textItem = false;
  // The flag is overwritten by each such record, so the last title sent to the status monitor
  // decides, not just any of them.
  for (const RecLine &l : since)
    if (l.kind == "status.OsdTextItem")
      textItem = l.F(0) == "Present 5" && l.F(1) == "0";
  EXPECT_TRUE(textItem) << "the status monitor gets the title";
}

TEST_F(Lookup, ColourKeysStepChannelsAndEvents)
{
  LookUp(*vdr, 5);
  struct Step {
    const char *key;
    const char *searched; // nullptr: the key does nothing
    Buttons buttons;
  };
  // Each step starts where the one before ended, so the order of rows matters, and the buttons are
  // those after the key. Yellow on Present 5 leads to Following 5 and swaps ">>" for "<<"; Blue
  // keeps to the following event and gives Following 6. Green then returns to Present 6, and the
  // two Red steps stay with present events on 5 and 4. A key whose button is empty must leave
  // everything as it was.
  const std::vector<Step> steps = {
    {"Yellow", "Following 5", B("Kanal 4", "<<", "", "Kanal 6")},
    {"Blue", "Following 6", B("Kanal 5", "<<", "", "")},  // 7 is missing: no blue
    {"Blue", nullptr, B("Kanal 5", "<<", "", "")},
    {"Yellow", nullptr, B("Kanal 5", "<<", "", "")},
    {"Green", "Present 6", B("Kanal 5", "", ">>", "")},
    {"Red", "Present 5", B("Kanal 4", "", ">>", "Kanal 6")},
    {"Red", "Present 4", B("Kanal 3", "", ">>", "Kanal 5")},
  };
  // The call list grows through the whole loop, so the count is carried along: a working key adds
  // exactly one call, a dead one adds none.
  size_t calls = vdr->FakeCalls().size();
  for (const Step &s : steps) {
    SCOPED_TRACE(std::string(s.key) + " -> " + (s.searched ? s.searched : "nothing"));
    size_t mark = vdr->Mark();
    vdr->Keys(s.key);
    std::vector<Args> c = vdr->FakeCalls();
    if (s.searched) {
      ASSERT_EQ(c.size(), calls + 1);
      EXPECT_EQ(c.back().at(0), s.searched);
      ASSERT_TRUE(vdr->Menu().event);
      EXPECT_EQ(vdr->Menu().event->title, Field(s.searched));
      // This test sets no answer, so the text is what the fake script leaves by default.
      EXPECT_EQ(vdr->Menu().event->description, Field("Film text\n"));
    } else {
      EXPECT_EQ(c.size(), calls);
      EXPECT_TRUE(Messages(vdr->RecordSince(mark)).empty());
    }
    calls = c.size();
    EXPECT_EQ(vdr->Menu().title, "IMDb-Info");
    EXPECT_EQ(vdr->Menu().buttons, s.buttons);
  }
}

// Channel 3 has no EPG: stepping onto it finds nothing, but the page stays
// and names 3's neighbours, so stepping goes on.
TEST_F(Lookup, StepOntoChannelWithoutEpg)
{
  struct Case {
    int from;
    const char *key;
    const char *back;     // the key that steps away again
    const char *landsOn;  // and the event found there
  };
  for (const Case &c : {Case{4, "Red", "Red", "Present 2"}, Case{2, "Blue", "Blue", "Present 4"}}) {
    SCOPED_TRACE(std::string("from ") + std::to_string(c.from) + " " + c.key);
    // Starts the call list afresh for each case, so the single call found after the key is the
    // opening lookup and stepping onto channel 3 added none.
    vdr->FakeReset();
    vdr->FakeSet("moviedata", "x");
    LookUp(*vdr, c.from);
    size_t mark = vdr->Mark();
    vdr->Keys(c.key);
    EXPECT_EQ(vdr->FakeCalls().size(), 1u) << "no event, no script";
    EXPECT_TRUE(Contains(Messages(vdr->RecordSince(mark)), "3:No data found!"));
    MenuState m = vdr->Menu();
    EXPECT_TRUE(m.open);
    EXPECT_EQ(m.title, "IMDb-Info");
    EXPECT_FALSE(m.eventCalled) << "no event handed to the skin";
    // Both cases end on channel 3, so the buttons are the same from either side: 2 on red, 4 on
    // blue, and ">>" although there is no event to show.
    EXPECT_EQ(m.buttons, B("Kanal 2", "", ">>", "Kanal 4"));
    vdr->Keys(c.back);
    ASSERT_TRUE(vdr->Menu().event);
    EXPECT_EQ(vdr->Menu().event->title, Field(c.landsOn));
  }
}

TEST_F(Lookup, NoStepBeyondTheEnds)
{
  for (int ch : {1, 9}) {
    SCOPED_TRACE(ch);
    vdr->FakeReset();
    vdr->FakeSet("moviedata", "x");
    LookUp(*vdr, ch);
    EXPECT_EQ(vdr->Menu().buttons, ch == 1 ? B("", "", ">>", "Kanal 2") : B("Kanal 8", "", ">>", ""));
    size_t mark = vdr->Mark();
    // Presses the key whose button is empty at that end: red on channel 1, blue on channel 9.
    vdr->Keys(ch == 1 ? "Red" : "Blue");
    EXPECT_EQ(vdr->FakeCalls().size(), 1u);
    EXPECT_EQ(vdr->RecordSince(mark).size(), 0u) << "nothing happens, not even a redraw";
    ASSERT_TRUE(vdr->Menu().event);
    EXPECT_EQ(vdr->Menu().event->title, Field("Present " + std::to_string(ch)));
  }
}

// Every lookup from the main menu starts at the current channel's present
// event, whatever the colour keys did on the last page.
TEST_F(Lookup, MainMenuStartsAfresh)
{
  LookUp(*vdr, 5);
  vdr->Keys("Yellow");
  vdr->Keys("Blue");
  ASSERT_EQ(vdr->FakeCalls().back().at(0), "Following 6");
  vdr->CloseMenu();
  // Opened without the SwitchChannel that LookUp would do, so finding Present 5 also shows that
  // blue moved only the page and left the vdr on channel 5.
  vdr->OpenCinetrove();
  EXPECT_EQ(vdr->FakeCalls().back().at(0), "Present 5");
  EXPECT_EQ(vdr->Menu().buttons, B("Kanal 4", "", ">>", "Kanal 6"));
}

TEST_F(Lookup, ScrollKeysScrollAndNothingElse)
{
  LookUp(*vdr, 5);
  size_t mark = vdr->Mark();
  vdr->Keys("Up Down Left Right Up:repeat Down:repeat Left:repeat Right:repeat");
  std::vector<std::string> scrolls;
  for (const RecLine &l : vdr->RecordSince(mark)) {
    if (l.kind == "menu.Scroll")
      scrolls.push_back(l.F(0) + l.F(1));
    else
      ADD_FAILURE() << "unexpected call while scrolling: " << l.kind;
  }
  // The first digit is 1 for Up and Left, the second is 1 for Left and Right. So Up, Down, Left,
  // Right give 10, 00, 11, 01, and the held keys give the same four again.
  EXPECT_EQ(scrolls, (std::vector<std::string>{"10", "00", "11", "01", "10", "00", "11", "01"}));
  mark = vdr->Mark();
  vdr->Keys("Ok Info");
  for (const RecLine &l : vdr->RecordSince(mark))
    EXPECT_NE(l.kind, "menu.Scroll");
  EXPECT_EQ(vdr->FakeCalls().size(), 1u);
  EXPECT_TRUE(vdr->Menu().open);
  EXPECT_EQ(vdr->Menu().title, "IMDb-Info") << "Ok leaves the page open";
}

TEST_F(Lookup, NoDataKeepsTheBroadcastDescription)
{
  // Exit status 1 means no data even if the script also left a text; MessagesAndTitleInGerman sets
  // both and still gets the message.
  vdr->FakeSet("exit", "1");
  size_t mark = vdr->Mark();
  LookUp(*vdr, 5);
  EXPECT_TRUE(Contains(Messages(vdr->RecordSince(mark)), "3:No data found!"));
  MenuState m = vdr->Menu();
  EXPECT_EQ(m.title, "IMDb-Info") << "the page opens all the same";
  ASSERT_TRUE(m.event);
  EXPECT_EQ(m.event->description, Field("Broadcast text of Present 5"));
}

TEST_F(Lookup, MPlayerAnswer)
{
  // With exit status 2 the text is still loaded, but the event gets a fixed title and the page has
  // no buttons, so there is nothing to step to.
  vdr->FakeSet("exit", "2");
  vdr->FakeSet("moviedata", "MPlayer plays something");
  LookUp(*vdr, 5);
  MenuState m = vdr->Menu();
  ASSERT_TRUE(m.event);
  EXPECT_EQ(m.event->title, Field("MPlayer-Replay"));
  EXPECT_EQ(m.event->description, Field("MPlayer plays something"));
  EXPECT_EQ(m.buttons, B("", "", "", ""));
  vdr->Keys("Red Green Yellow Blue");
  EXPECT_EQ(vdr->FakeCalls().size(), 1u) << "colour keys do nothing";
}

// The answer must come from this run of the script and be a regular file.
struct BadAnswer {
  // name becomes the last part of the test's name. Where exitStatus is "0", the file or the signal
  // must be the reason for refusal; where it is not, a good file is written so that the status
  // alone has to decide.
  const char *name;
  const char *exitStatus;
  bool writeFile;      // the script writes /tmp/moviedata
  bool asLink;         // ... as a symbolic link to a file with text
  bool asDirectory;    // /tmp/moviedata is a directory
  const char *signal;  // the script ends by this signal
};

class LookupBadAnswer : public Lookup, public testing::WithParamInterface<BadAnswer> {};

TEST_P(LookupBadAnswer, TakesTheNoDataPath)
{
  const BadAnswer &p = GetParam();
  // Prepares the path before the script runs. The old text stands for the answer of an earlier run
  // and must not be shown when this run leaves nothing.
  if (p.asDirectory)
    ASSERT_EQ(mkdir("/tmp/moviedata", 0755), 0);
  else
    WriteFile("/tmp/moviedata", "STALE ANSWER");
  // Takes away the fake's own answer, so a case that sets none leaves only what was put at the
  // path above.
  vdr->FakeClear("moviedata");
  if (p.writeFile)
    vdr->FakeSet("moviedata", "fresh");
  if (p.asLink) {
    WriteFile(vdr->Dir() + "/linked", "LINKED ANSWER");
    vdr->FakeSet("moviedata.link", vdr->Dir() + "/linked");
  }
  vdr->FakeSet("exit", p.exitStatus);
  if (p.signal)
    vdr->FakeSet("signal", p.signal);
  size_t mark = vdr->Mark();
  LookUp(*vdr, 5);
  EXPECT_TRUE(Contains(Messages(vdr->RecordSince(mark)), "3:No data found!"));
  MenuState m = vdr->Menu();
  ASSERT_TRUE(m.event);
  // Each word names one source: the earlier file, the target of the link, and the file of a run
  // that failed. A null description passes all three checks.
  EXPECT_EQ(m.event->description.value_or("").find("STALE"), npos);
  EXPECT_EQ(m.event->description.value_or("").find("LINKED"), npos);
  EXPECT_EQ(m.event->description.value_or("").find("fresh"), npos);
}

// 127 and 126 are the statuses a shell gives for a command that is not found or not executable.
// The two signal rows keep status "0" and a good file, so only the way the script ended can lead
// to the no-data path.
INSTANTIATE_TEST_SUITE_P(Answers, LookupBadAnswer,
                         testing::Values(BadAnswer{"NoFileLeft", "0", false, false, false, nullptr},
                                         BadAnswer{"SymbolicLink", "0", false, true, false, nullptr},
                                         BadAnswer{"Directory", "0", false, false, true, nullptr},
                                         BadAnswer{"ScriptNotFound", "127", true, false, false, nullptr},
                                         BadAnswer{"ScriptNotExecutable", "126", true, false, false, nullptr},
                                         BadAnswer{"ExecFailed", "255", true, false, false, nullptr},
                                         BadAnswer{"KilledBySignal", "0", true, false, false, "KILL"},
                                         BadAnswer{"TerminatedBySignal", "0", true, false, false, "TERM"}),
                         testsupport::NameBy<&BadAnswer::name>());

// The title reaches the script as one argument, byte for byte, and the shell
// runs nothing of it.
TEST_F(Lookup, TitleReachesTheScriptUnchanged)
{
  const std::string pwned = vdr->Dir() + "/pwned";
  // The titles mix both kinds of quotes, variables, command substitution, separators, wildcards
  // and runs of blanks. Those that would run a command each create a file with its own number, so
  // the file found tells which title got through.
  const std::vector<std::string> titles = {
    "Say \"Hi\"",
    "Cost $HOME and ${PATH}",
    "Back `touch " + pwned + "1` quote",
    "It's Bob's",
    "a; touch " + pwned + "2; b",
    "$(touch " + pwned + "3)",
    "'; touch " + pwned + "4; '",
    "Tab\there \\ back\\slash * ? [x] ~ & | < > #",
    "many   blanks  inside",
  };
  for (const std::string &t : titles) {
    SCOPED_TRACE(t);
    vdr->FakeReset();
    vdr->FakeSet("moviedata", "x");
    std::vector<EpgEvent> e = PresentAndFollowing(500, t, "Following 5");
    vdr->PutEpg(5, e);
    LookUp(*vdr, 5);
    std::vector<Args> calls = vdr->FakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(vdr->Menu().event);
    // If vdr had changed the title itself, the argument check below would compare against the
    // wrong text; this rules that out first.
    EXPECT_EQ(vdr->Menu().event->title, Field(t)) << "vdr kept the title as sent";
    EXPECT_EQ(calls[0], (Args{t, "VDRPLUGIN_NOIMG"}));
  }
  for (int i = 1; i <= 4; i++)
    EXPECT_FALSE(FileExists(pwned + std::to_string(i))) << "the shell ran part of a title";
  // Later tests in the shared vdr expect Present 5 on this channel, so its events are put back.
  vdr->PutEpg(5, PresentAndFollowing(500, "Present 5", "Following 5"));
}

TEST_F(Lookup, DebugLinesAtLogLevel3)
{
  // The log still holds lines from earlier tests in the shared vdr, so the lines counted here are
  // cut off before comparing.
  size_t start = vdr->CinetroveLog().size();
  LookUp(*vdr, 3); // no EPG: no script
  std::vector<std::string> none = vdr->CinetroveLog();
  none.erase(none.begin(), none.begin() + start);
  EXPECT_EQ(none, (std::vector<std::string>{"7 Cinetrove: Starting search", "7 Cinetrove: Getting title", "7 Cinetrove: No data"}));

  size_t before = vdr->CinetroveLog().size();
  LookUp(*vdr, 5);
  std::vector<std::string> log = vdr->CinetroveLog();
  log.erase(log.begin(), log.begin() + before);
  EXPECT_EQ(log, (std::vector<std::string>{"7 Cinetrove: Starting search", "7 Cinetrove: Getting title",
                                           "7 Cinetrove: Title is Present 5",
                                           "7 Cinetrove: Script-command: cinetrove.sh 'Present 5' VDRPLUGIN_NOIMG",
                                           "7 Cinetrove: Loading moviedata"}));
  // The page stays open over the next two lookups, so each key runs the script again with the
  // status set just before it. Status 1 ends in "No data" without loading; status 2 logs the
  // player line and then loads the text as well.
  vdr->FakeSet("exit", "1");
  before = vdr->CinetroveLog().size();
  vdr->Keys("Yellow");
  log = vdr->CinetroveLog();
  log.erase(log.begin(), log.begin() + before);
  EXPECT_EQ(log, (std::vector<std::string>{"7 Cinetrove: Starting search", "7 Cinetrove: Getting title",
                                           "7 Cinetrove: Title is Following 5",
                                           "7 Cinetrove: Script-command: cinetrove.sh 'Following 5' VDRPLUGIN_NOIMG",
                                           "7 Cinetrove: No data"}));
  vdr->FakeSet("exit", "2");
  before = vdr->CinetroveLog().size();
  vdr->Keys("Green");
  log = vdr->CinetroveLog();
  log.erase(log.begin(), log.begin() + before);
  EXPECT_EQ(log, (std::vector<std::string>{"7 Cinetrove: Starting search", "7 Cinetrove: Getting title",
                                           "7 Cinetrove: Title is Present 5",
                                           "7 Cinetrove: Script-command: cinetrove.sh 'Present 5' VDRPLUGIN_NOIMG",
                                           "7 Cinetrove: mplayer running", "7 Cinetrove: Loading moviedata"}));
}

TEST(LookupLog, NoDebugLinesAtLogLevel2)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.logLevel = 2;
  StartedVdr vdr(c);
  vdr.FakeSet("moviedata", "x");
  LookUp(vdr, 5);
  // Shows that the lookup did run, so the empty log below comes from the log level and not from a
  // page that never opened.
  EXPECT_EQ(vdr.FakeCalls().size(), 1u);
  EXPECT_EQ(vdr.CinetroveLog(), std::vector<std::string>{});
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// --- German --------------------------------------------------------------------

TEST(LookupGerman, MessagesAndTitleInGerman)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.language = "de_DE";
  StartedVdr vdr(c);
  vdr.FakeSet("moviedata", "Text");
  vdr.FakeSet("exit", "1");
  size_t mark = vdr.Mark();
  LookUp(vdr, 5);
  std::vector<std::string> msgs = Messages(vdr.RecordSince(mark));
  EXPECT_TRUE(Contains(msgs, "0:Suche IMDb-Eintrag...")) << testing::PrintToString(msgs);
  EXPECT_TRUE(Contains(msgs, "3:Kein Eintrag gefunden!")) << testing::PrintToString(msgs);
  EXPECT_EQ(vdr.Menu().title, "IMDb-Info");
  // Takes effect with the next script run, which Yellow starts from the page that the no-data
  // lookup left open.
  vdr.FakeSet("exit", "2");
  vdr.Keys("Yellow");
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->title, Field("MPlayer-Wiedergabe"));
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// --- mode keyword ----------------------------------------------------------------

struct KeywordCase {
  // live and getimages are setup values as text, and keyword is the second argument the script
  // must then get.
  const char *name;
  const char *live;
  const char *getimages;
  const char *keyword;
};

class Keyword : public testing::TestWithParam<KeywordCase> {};

TEST_P(Keyword, FollowsLiveAndGetImages)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.setup = {{"cinetrove.LiveEntry", GetParam().live}, {"cinetrove.GetImages", GetParam().getimages}};
  StartedVdr vdr(c);
  vdr.FakeSet("moviedata", "x");
  LookUp(vdr, 5);
  EXPECT_EQ(vdr.FakeCalls(), (std::vector<Args>{{"Present 5", GetParam().keyword}}));
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// Only LiveEntry "1" adds _LIVE; "2" counts as off. GetImages "1" and "2" both drop _NOIMG. So "1"
// and "0" give VDRPLUGIN_LIVE_NOIMG, while "2" and "2" give plain VDRPLUGIN.
INSTANTIATE_TEST_SUITE_P(Settings, Keyword,
                         testing::Values(KeywordCase{"Plain", "0", "0", "VDRPLUGIN_NOIMG"},
                                         KeywordCase{"Images", "0", "1", "VDRPLUGIN"},
                                         KeywordCase{"Live", "1", "0", "VDRPLUGIN_LIVE_NOIMG"},
                                         KeywordCase{"LiveImages", "1", "1", "VDRPLUGIN_LIVE"},
                                         KeywordCase{"LiveTwoIsNotLive", "2", "2", "VDRPLUGIN"},
                                         KeywordCase{"LiveImagesTwo", "1", "2", "VDRPLUGIN_LIVE"}),
                         testsupport::NameBy<&KeywordCase::name>());

TEST(KeywordRestart, GetImagesTwoSurvivesARestart)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.setup = {{"cinetrove.GetImages", "2"}};
  Vdr vdr(c);
  // Made before Start, which is why this test uses Vdr and loads the EPG by hand. As the directory
  // exists, a missing 999999.jpg below cannot be due to a missing place to put it.
  mkdir((vdr.VideoDir() + "/epgimages").c_str(), 0755);
  vdr.Start();
  vdr.Restart();
  // Read after the restart, so a value cut down to 0 or 1 while saving or loading would show here.
  EXPECT_EQ(vdr.SetupValue("cinetrove.GetImages"), "2");
  LoadEpg(vdr);
  vdr.FakeSet("moviedata", "x");
  vdr.FakeSet("img", "JPEG");
  LookUp(vdr, 5);
  EXPECT_EQ(vdr.FakeCalls(), (std::vector<Args>{{"Present 5", "VDRPLUGIN"}}));
  EXPECT_EQ(ReadFile("/tmp/img.jpg"), "JPEG") << "2 asks for a picture but files none";
  EXPECT_FALSE(FileExists(vdr.VideoDir() + "/epgimages/999999.jpg"));
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

