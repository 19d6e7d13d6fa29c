/*
 * test_helpers.c: unit tests of the plugin's pure helpers
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "../../helpers.h"
#include "files.h"
#include "process.h"
#include <gtest/gtest.h>
#include <fcntl.h>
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
  return testsupport::Run({ "/bin/sh", "-c", Command }).out;
}

TEST(ShellQuote, TheShellHandsOverEveryTitleAsOneUnchangedArgument)
{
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
      EXPECT_EQ(Shell("set -- " + q + "; printf '%s|%s' \"$#\" \"$1\""), std::string("1|") + t) << q;
      }
  EXPECT_EQ(ShellQuote(NULL), "''");
  EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
}

TEST(ModeKeyword, FollowsLiveAndGetImages)
{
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
  CopyImagesDir(dir, "/srv/pics");
  EXPECT_STREQ(dir, "/srv/pics");
  CopyImagesDir(dir, NULL);
  EXPECT_STREQ(dir, "");
}

// Wait statuses as the shell really reports them.
static int StatusOf(const char *Command)
{
  return system(Command);
}

TEST(ScriptOutcome, OnlyAScriptThatRanGivesAnAnswer)
{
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
  EXPECT_EQ(ScriptOutcome(-1), soNoData);
  EXPECT_EQ(ScriptOutcome(256), soNoData);
  EXPECT_EQ(ScriptOutcome(512), soMPlayer);
}

class ResultFile : public ::testing::Test {
protected:
  testsupport::TempDir tmp { "cinetrove-unit" };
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
  std::string big(100000, 'a');
  big += "\nend\n";
  struct { const char *name; std::string data; } cases[] = {
    { "plain", "Halloween (1978)\nRegie: John Carpenter\n" },
    { "empty", "" },
    { "big", big },
    };
  for (auto &c : cases) {
      std::string text = "stale";
      EXPECT_TRUE(ReadResultFile(Write(c.name, c.data).c_str(), text)) << c.name;
      EXPECT_EQ(text, c.data) << c.name;
      }
}

TEST_F(ResultFile, RefusesWhatIsNotAPlainFile)
{
  std::string target = Write("target", "secret");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  for (const std::string &path : { link, fifo, sub, dir + "/missing" }) {
      std::string text;
      EXPECT_FALSE(ReadResultFile(path.c_str(), text)) << path;
      }
}

// Files a test cannot make in its own name: ownership by another user.
static bool GiveAway(const std::string &Path)
{
  return geteuid() == 0 && lchown(Path.c_str(), 65534, 65534) == 0;
}

TEST_F(ResultFile, CapsAtOneMebibyteOnACharacterAndShowsPastNul)
{
  // "ä" is two bytes: one starting at the last byte of the cap must go whole
  std::string over = std::string(ANSWERMAX - 1, 'a') + "\xc3\xa4" + std::string(50 * 1024 * 1024, 'b');
  std::string text;
  bool cut = false;
  ASSERT_TRUE(ReadResultFile(Write("over", over).c_str(), text, &cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(text, std::string(ANSWERMAX - 1, 'a'));
  std::string exact(ANSWERMAX, 'x');
  ASSERT_TRUE(ReadResultFile(Write("exact", exact).c_str(), text, &cut));
  EXPECT_FALSE(cut);
  EXPECT_EQ(text.size(), size_t(ANSWERMAX));
  ASSERT_TRUE(ReadResultFile(Write("nul", std::string("first\0second\0", 13)).c_str(), text, &cut));
  EXPECT_EQ(text, "first second ");
}

TEST_F(ResultFile, RefusesAnotherUsersFile)
{
  std::string path = Write("foreign", "planted");
  if (!GiveAway(path))
     GTEST_SKIP() << "needs root to hand a file to nobody";
  std::string text;
  EXPECT_FALSE(ReadResultFile(path.c_str(), text));
  EXPECT_EQ(text, "");
}

TEST(CutUtf8, NeverSplitsACharacter)
{
  struct { std::string text; size_t max; std::string result; bool cut; } cases[] = {
    { "abc", 5, "abc", false },
    { "abc", 3, "abc", false },
    { "abcd", 3, "abc", true },
    { "ab\xc3\xa4", 3, "ab", true },                    // cut in a two-byte character
    { "a\xe2\x82\xac", 2, "a", true },                  // in a three-byte one, at each byte
    { "a\xe2\x82\xac", 3, "a", true },
    { "a\xe2\x82\xac" "b", 4, "a\xe2\x82\xac", true },
    { "\xf0\x9f\x8e\xac!", 3, "", true },               // four bytes
    { std::string("\x80\x80\x80\x80\x80", 5), 2, std::string("\x80\x80", 2), true }, // not UTF-8
    { "", 0, "", false },
    };
  for (auto &c : cases) {
      std::string t = c.text;
      EXPECT_EQ(CutUtf8(t, c.max), c.cut) << c.text << " " << c.max;
      EXPECT_EQ(t, c.result) << c.text << " " << c.max;
      }
}

TEST(IsCinetroveAnswer, RecognisesTheLastLine)
{
  struct { const char *text; bool ours; } cases[] = {
    { "Der Pate\nFilm, 1972\nIMDb: tt0068646 \xc2\xb7 Daten vom 22.12.2026", true },
    { "Der Pate\nIMDb: tt0068646 \xc2\xb7 data of 2026-12-22\n\n", true },
    { "Nichts gefunden\nIMDb \xc2\xb7 keine Daten", true },
    { "IMDb \xc2\xb7 Daten vom 22.12.2026\n", true },
    { "IMDb: tt0068646", true },
    { "Spielfilm, USA 1972\nMit Marlon Brando", false },
    { "IMDb: tt0068646 \xc2\xb7 data\nmore text after it", false },
    { "Siehe IMDb: tt0068646", false },
    { "IMDb: nm0000008", false },
    { "IMDb - data", false },
    { "", false },
    { NULL, false },
    };
  for (auto &c : cases)
      EXPECT_EQ(IsCinetroveAnswer(c.text), c.ours) << (c.text ? c.text : "NULL");
}

TEST(BroadcastTexts, HandsOnTheBroadcastersTextNotOurAnswer)
{
  cBroadcastTexts t(2);
  const char *answer = "Film\nIMDb: tt1 \xc2\xb7 data of D";
  EXPECT_STREQ(t.Broadcast("a", "Broadcast"), "Broadcast");
  EXPECT_EQ(t.Broadcast("a", answer), nullptr) << "our answer from before a restart";
  EXPECT_EQ(t.Broadcast("a", NULL), nullptr);
  t.Remember("a", "Broadcast a", answer);
  t.Remember("b", NULL, "Plain answer");
  EXPECT_STREQ(t.Broadcast("a", answer), "Broadcast a");
  EXPECT_EQ(t.Broadcast("b", "Plain answer"), nullptr) << "the event had no text";
  EXPECT_STREQ(t.Broadcast("a", "New broadcast"), "New broadcast") << "the broadcaster sent a new text";
  t.Remember("a", "Broadcast a2", "Second answer");
  EXPECT_STREQ(t.Broadcast("a", "Second answer"), "Broadcast a2");
  t.Remember("c", "Broadcast c", "Answer c");
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_STREQ(t.Broadcast("a", "Second answer"), "Second answer") << "the oldest is forgotten";
  EXPECT_STREQ(t.Broadcast("c", "Answer c"), "Broadcast c");
}

class Picture : public ResultFile {
protected:
  std::string images, source;
  void SetUp() override
  {
    ResultFile::SetUp();
    images = dir + "/images";
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    source = dir + "/img.jpg";
  }
  std::string Listing(void)
  {
    return Shell("cd '" + images + "' && ls -A");
  }
};

TEST_F(Picture, CopiesMovesAndRemovesAsMvWould)
{
  Write("img.jpg", "JPEG");
  EXPECT_TRUE(FilePicture(source.c_str(), images.c_str(), 500, 999999));
  EXPECT_EQ(Listing(), "500.jpg\n999999.jpg\n");
  EXPECT_EQ(Shell("cat '" + images + "/500.jpg' '" + images + "/999999.jpg'"), "JPEGJPEG");
  EXPECT_FALSE(access(source.c_str(), F_OK) == 0) << "the source is moved";
  struct stat st;
  ASSERT_EQ(stat((images + "/999999.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // nothing to move: the old substitute picture goes, the others stay
  EXPECT_FALSE(FilePicture(source.c_str(), images.c_str(), 0, 999999));
  EXPECT_EQ(Listing(), "500.jpg\n");
  Write("img.jpg", "NEW");
  EXPECT_TRUE(FilePicture(source.c_str(), images.c_str(), 0, 500));
  EXPECT_EQ(Shell("cat '" + images + "/500.jpg'"), "NEW");
  EXPECT_EQ(Listing(), "500.jpg\n");
  // a missing images folder: the move fails
  Write("img.jpg", "JPEG");
  EXPECT_FALSE(FilePicture(source.c_str(), (dir + "/missing").c_str(), 500, 999999));
}

TEST_F(Picture, TakesNothingForeignAndFollowsNoLink)
{
  std::string secret = Write("secret", "SECRET");
  ASSERT_EQ(symlink(secret.c_str(), source.c_str()), 0);
  Shell("echo old > '" + images + "/999999.jpg'");
  EXPECT_FALSE(FilePicture(source.c_str(), images.c_str(), 500, 999999));
  EXPECT_EQ(Listing(), "") << "a link is not taken, and 999999.jpg goes as after a failed mv";
  unlink(source.c_str());
  ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
  EXPECT_FALSE(FilePicture(source.c_str(), images.c_str(), 500, 999999)) << "and it must not block";
  unlink(source.c_str());
  Write("img.jpg", "PLANTED");
  if (GiveAway(source)) {
     EXPECT_FALSE(FilePicture(source.c_str(), images.c_str(), 500, 999999));
     EXPECT_EQ(Listing(), "");
     unlink(source.c_str());
     Write("img.jpg", "PLANTED");
     }
  // a link planted in the images folder is replaced, not written through
  std::string outside = Write("outside", "KEEP");
  ASSERT_EQ(symlink(outside.c_str(), (images + "/500.jpg").c_str()), 0);
  EXPECT_TRUE(FilePicture(source.c_str(), images.c_str(), 500, 999999));
  EXPECT_EQ(Shell("cat '" + outside + "'"), "KEEP");
  struct stat st;
  ASSERT_EQ(lstat((images + "/500.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ResultFile, PrivateDirMustBeOursAndClosed)
{
  struct { const char *name; mode_t mode; bool foreign, link, ok; } cases[] = {
    { "closed", 0700, false, false, true },
    { "fresh", 0755, false, false, true },   // as VDR makes it: narrowed
    { "groupwritable", 0770, false, false, false },
    { "open", 0777, false, false, false },
    { "foreign", 0700, true, false, false },
    { "link", 0700, false, true, false },
    };
  for (auto &c : cases) {
      std::string path = dir + "/" + c.name;
      std::string real = c.link ? path + ".real" : path;
      ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
      ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
      if (c.link)
         ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
      if (c.foreign && !GiveAway(real))
         continue;
      EXPECT_EQ(PreparePrivateDir(path.c_str()), c.ok) << c.name;
      struct stat st;
      ASSERT_EQ(stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.ok ? 0700u : c.mode) << c.name;
      }
  EXPECT_FALSE(PreparePrivateDir((dir + "/missing").c_str()));
  EXPECT_FALSE(PreparePrivateDir(NULL));
}

TEST(ScrollKey, OnlyTheFourCursorKeysScroll)
{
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
      size_t start = pos + 8, end = Po.find("\"\n", start);
      if (end > start)
         ids.insert(Po.substr(start, end - start));
      }
  return ids;
}

// The German phrases, exactly as the viewer sees them.
TEST(Translations, CatalogueHoldsTheGermanTexts)
{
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
  EXPECT_EQ(po.find("#, fuzzy"), std::string::npos);
}

// Every text the plugin passes to tr() or trNOOP() has its entry, and the
// catalogue keeps none the plugin no longer uses.
TEST(Translations, CatalogueMatchesTheTextsInTheSources)
{
  std::string used = Shell("xgettext -C --from-code=UTF-8 --no-wrap --no-location -k -ktr -ktrNOOP -o - " TOP "/*.c");
  std::string po = Shell("msgattrib --no-obsolete --no-wrap " TOP "/po/de_DE.po");
  ASSERT_FALSE(Msgids(used).empty()) << used;
  EXPECT_EQ(Msgids(po), Msgids(used));
}
