/*
 * test_helpers.c: unit tests of the plugin's pure helpers
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "../../helpers.h"
#include "files.h"
#include "process.h"
#include <gtest/gtest.h>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vdr/keys.h>

// Runs a command line through /bin/sh and returns what it printed.
static std::string Shell(const std::string &Command)
{
  // Only the output comes back, so a caller that needs the exit status has to print it, as the
  // msgfmt check does with echo $?.
  return testsupport::Run({ "/bin/sh", "-c", Command }).out;
}

TEST(ShellQuote, TheShellHandsOverEveryTitleAsOneUnchangedArgument)
{
  // The empty title must still arrive as an argument. The umlaut literal is split because a hex
  // escape takes in all hex digits that follow, so "be" would be read as part of \x9c.
  const char *titles[] = {
    "Halloween",
    "",
    "Tom's Diner",
    "''",
    "It's a \"quoted\" $HOME `id` $(id) ; rm -rf / & | > < * ? [a] ~ \\ \\' end",
    "line one\nline two\n",
    "tab\there",
    "-n",
    "\xc3\x9c" "berraschung",
    };
  for (const char *t : titles) {
      // printf writes its argument count first, so a split argument shows
      std::string q = ShellQuote(t);
      // "set --" makes the following words the positional parameters, even one like "-n", so $#
      // counts them. The printf adds no newline, which lets a title that ends in one compare byte
      // for byte.
      EXPECT_EQ(Shell("set -- " + q + "; printf '%s|%s' \"$#\" \"$1\""), std::string("1|") + t) << q;
      }
  EXPECT_EQ(ShellQuote(NULL), "''");
  // Nothing can be escaped inside single quotes, so they close after a, a backslashed quote
  // follows, and they open again for b.
  EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
}

TEST(ModeKeyword, FollowsLiveAndGetImages)
{
  // Live has to be exactly 1, as the rows with 2 and -1 show, while getimages just has to be
  // nonzero.
  struct { int live, getimages; const char *keyword; } cases[] = {
    { 1, 1, "VDRPLUGIN_LIVE" },
    { 1, 2, "VDRPLUGIN_LIVE" },
    { 1, 0, "VDRPLUGIN_LIVE_NOIMG" },
    { 0, 1, "VDRPLUGIN" },
    { 2, 2, "VDRPLUGIN" },
    { 0, 0, "VDRPLUGIN_NOIMG" },
    { 2, 0, "VDRPLUGIN_NOIMG" },
    { -1, -1, "VDRPLUGIN" },
    };
  for (auto &c : cases)
      EXPECT_STREQ(ModeKeyword(c.live, c.getimages), c.keyword) << c.live << "," << c.getimages;
}

TEST(ParseSetupValue, TakesTheLeadingNumberElseZero)
{
  // Parsing is decimal: "010" is 10, not octal 8, and "0x10" stops at the x with 0. Numbers beyond
  // the int range are clamped to its limits.
  struct { const char *value; int result; } cases[] = {
    { "1", 1 }, { "0", 0 }, { "2", 2 }, { " 7", 7 }, { "-3", -3 }, { "1x", 1 },
    { "abc", 0 }, { "", 0 }, { NULL, 0 }, { "010", 10 }, { "0x10", 0 },
    { "99999999999999999999", 2147483647 }, { "-99999999999999999999", -2147483647 - 1 },
    };
  for (auto &c : cases)
      EXPECT_EQ(ParseSetupValue(c.value), c.result) << (c.value ? c.value : "NULL");
}

TEST(CopyImagesDir, KeepsAtMost255Characters)
{
  char dir[IMAGESDIRMAX + 1];
  std::string longDir(300, 'x');
  CopyImagesDir(dir, longDir.c_str());
  EXPECT_EQ(std::string(dir), longDir.substr(0, 255));
  // The buffer still holds 255 x's, so a short path copied without its terminator would show the
  // rest of them.
  CopyImagesDir(dir, "/srv/pics");
  EXPECT_STREQ(dir, "/srv/pics");
  CopyImagesDir(dir, NULL);
  EXPECT_STREQ(dir, "");
}

// Wait statuses as the shell really reports them.
static int StatusOf(const char *Command)
{
  // system() hands back a wait status, not the exit code: "exit 3" arrives as 3 << 8, that is 768.
  return system(Command);
}

TEST(ScriptOutcome, OnlyAScriptThatRanGivesAnAnswer)
{
  // Codes 1 and 2 have meanings of their own, while 0, 3 and 125 are answers. The shell uses 126
  // and 127 for a command it could not run and 128 plus the signal number for a killed one, so
  // these count as no data.
  struct { const char *command; eScriptOutcome outcome; } cases[] = {
    { "exit 0", soAnswer },
    { "exit 3", soAnswer },
    { "exit 1", soNoData },
    { "exit 2", soMPlayer },
    { "/nonexistent/cinetrove.sh x y", soNoData },   // 127
    { "/dev/null", soNoData },                       // 126
    { "exit 255", soNoData },
    { "exit 125", soAnswer },
    { "kill -TERM $$", soNoData },
    { "sh -c 'kill -KILL $$'", soNoData },           // 137 from the outer shell
    { "exit 129", soNoData },
    };
  for (auto &c : cases)
      EXPECT_EQ(ScriptOutcome(StatusOf(c.command)), c.outcome) << c.command;
  // system() returns -1 when it could not create the child or fetch its status, so there is no
  // exit code to look at.
  EXPECT_EQ(ScriptOutcome(-1), soNoData);
  EXPECT_EQ(ScriptOutcome(256), soNoData);
  EXPECT_EQ(ScriptOutcome(512), soMPlayer);
}

class ResultFile : public ::testing::Test {
protected:
  testsupport::TempDir tmp { "cinetrove-unit" };
  // Members are initialised in the order of their declaration, so tmp has to stay above dir.
  const std::string dir = tmp.path();
  std::string Write(const char *Name, const std::string &Data)
  {
    std::string path = dir + "/" + Name;
    testsupport::WriteFile(path, Data);
    return path;
  }
};

TEST_F(ResultFile, ReadsRegularFilesWhole)
{
  // The marker at the end of these 100005 bytes is lost if the reader stops after a first, smaller
  // buffer.
  std::string big(100000, 'a');
  big += "\nend\n";
  struct { const char *name; std::string data; } cases[] = {
    { "plain", "Halloween (1978)\nRegie: John Carpenter\n" },
    { "empty", "" },
    { "big", big },
    };
  for (auto &c : cases) {
      // Old content must be replaced, not appended to. The empty file has to return true and still
      // clear it.
      std::string text = "stale";
      EXPECT_TRUE(ReadResultFile(Write(c.name, c.data).c_str(), text)) << c.name;
      EXPECT_EQ(text, c.data) << c.name;
      }
}

TEST_F(ResultFile, RefusesWhatIsNotAPlainFile)
{
  // The link leads to an ordinary file, so the refusal has to come from the link itself, not from
  // its target.
  std::string target = Write("target", "secret");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = dir + "/fifo";
  // A plain blocking open of a fifo for reading waits for a writer, and none comes here, so such a
  // reader would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  for (const std::string &path : { link, fifo, sub, dir + "/missing" }) {
      std::string text;
      EXPECT_FALSE(ReadResultFile(path.c_str(), text)) << path;
      }
}

TEST(ScrollKey, OnlyTheFourCursorKeysScroll)
{
  // A held key carries k_Repeat and scrolls like the first press. The short rows leave up and page
  // false, but these are not compared when nothing scrolls.
  struct { int key; bool scrolls, up, page; } cases[] = {
    { kUp,               true,  true,  false },
    { kUp | k_Repeat,    true,  true,  false },
    { kDown,             true,  false, false },
    { kDown | k_Repeat,  true,  false, false },
    { kLeft,             true,  true,  true  },
    { kLeft | k_Repeat,  true,  true,  true  },
    { kRight,            true,  false, true  },
    { kRight | k_Repeat, true,  false, true  },
    { kUp | k_Release,   false },
    { kOk,               false },
    { kRed,              false },
    { kChanUp,           false },
    { kNone,             false },
    };
  for (auto &c : cases) {
      // Both start as the opposite of what is expected, so an output that ScrollKey leaves
      // untouched fails.
      bool up = !c.up, page = !c.page;
      EXPECT_EQ(ScrollKey(c.key, up, page), c.scrolls) << std::hex << c.key;
      if (c.scrolls) {
         EXPECT_EQ(up, c.up) << std::hex << c.key;
         EXPECT_EQ(page, c.page) << std::hex << c.key;
         }
      }
}

TEST(HelpTexts, NameTheNeighboursAndOfferOneToggle)
{
  // The toggle picks "<<" when set and ">>" when not, and a false may blanks both. A NULL
  // neighbour becomes "", not a null pointer.
  struct { const char *prev, *next; bool toggle, may; const char *texts[4]; } cases[] = {
    { "Four", "Six", false, true,  { "Four", "",   ">>", "Six" } },
    { "Four", "Six", true,  true,  { "Four", "<<", "",   "Six" } },
    { NULL,   "Two", false, true,  { "",     "",   ">>", "Two" } },
    { "Nine", NULL,  true,  true,  { "Nine", "<<", "",   ""    } },
    { NULL,   NULL,  false, false, { "",     "",   "",   ""    } },
    { NULL,   NULL,  true,  false, { "",     "",   "",   ""    } },
    };
  for (auto &c : cases) {
      const char *texts[4];
      HelpTexts(c.prev, c.next, c.toggle, c.may, texts);
      for (int i = 0; i < 4; i++) {
          ASSERT_NE(texts[i], nullptr);
          EXPECT_STREQ(texts[i], c.texts[i]) << i;
          }
      }
}

// The msgids of a catalogue, without the header's empty one.
static std::set<std::string> Msgids(const std::string &Po)
{
  std::set<std::string> ids;
  for (size_t pos = 0; (pos = Po.find("\nmsgid \"", pos)) != std::string::npos; pos++) {
      // 8 is the length of the search pattern. With "\nmsgid \"Six\"\n" at 0, the text runs from 8
      // up to 11; an empty id gives end == start and is skipped.
      size_t start = pos + 8, end = Po.find("\"\n", start);
      if (end > start)
         ids.insert(Po.substr(start, end - start));
      }
  return ids;
}

// The German phrases, exactly as the viewer sees them.
TEST(Translations, CatalogueHoldsTheGermanTexts)
{
  // The messages of msgfmt join the output, so "0\n" demands silence as well as exit status 0.
  EXPECT_EQ(Shell("msgfmt -c -o /dev/null " TOP "/po/de_DE.po 2>&1; echo $?"), "0\n");
  std::string po = Shell("msgattrib --no-obsolete --no-wrap " TOP "/po/de_DE.po");
  struct { const char *english, *german; } phrases[] = {
    { "Searches the IMDb", "Durchsucht die IMDb" },
    { "Checking IMDb...", "Suche IMDb-Eintrag..." },
    { "IMDb-Info", "IMDb-Info" },
    { "No data found!", "Kein Eintrag gefunden!" },
    { "Cinetrove", "Cinetrove" },
    { "Hide main menu entry", "Hauptmenue-Eintrag verstecken" },
    { "Live-Entry despite replay", "Live-Eintrag trotz Wiedergabe" },
    { "MPlayer-Replay", "MPlayer-Wiedergabe" },
    { "Replace original info (temporarily)", "Original-Info (voruebergehend) ersetzen" },
    { "Download EPG-Images", "Hole EPG-Images" },
    };
  for (auto &p : phrases) {
      std::string entry = std::string("msgid \"") + p.english + "\"\nmsgstr \"" + p.german + "\"\n";
      EXPECT_NE(po.find(entry), std::string::npos) << p.english;
      }
  // By default msgfmt leaves fuzzy entries out of the compiled catalogue, so the viewer would not
  // see such a translation.
  EXPECT_EQ(po.find("#, fuzzy"), std::string::npos);
}

// Every text the plugin passes to tr() or trNOOP() has its entry, and the
// catalogue keeps none the plugin no longer uses.
TEST(Translations, CatalogueMatchesTheTextsInTheSources)
{
  // A bare -k turns off xgettext's built-in keywords, so just the two named after it count.
  std::string used = Shell("xgettext -C --from-code=UTF-8 --no-wrap --no-location -k -ktr -ktrNOOP -o - " TOP "/*.c");
  std::string po = Shell("msgattrib --no-obsolete --no-wrap " TOP "/po/de_DE.po");
  // If xgettext fails, two empty sets could compare equal below, so the test stops here first.
  ASSERT_FALSE(Msgids(used).empty()) << used;
  EXPECT_EQ(Msgids(po), Msgids(used));
}
