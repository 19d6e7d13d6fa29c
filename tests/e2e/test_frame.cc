// test_frame.cc: the plugin as vdr loads it: command line, main-menu entry,
// settings and setup page

#include "checks.h"
#include "names.h"

#include <memory>

using namespace e2e;

namespace {

const size_t npos = std::string::npos;

// The whole label has to match, case included: "Cinetrove" finds the main-menu entry but not
// "cinetrove (0.3.6) - Searches the IMDb" on the plugins page. An empty list gives false.
bool HasEntry(const MenuState &m, const std::string &label)
{
  for (const std::string &i : m.items)
    if (ItemLabel(i) == label)
      return true;
  return false;
}

} // namespace

// --- command line ------------------------------------------------------------

TEST(CommandLine, VersionPrintsVersionAndDescription)
{
  Vdr vdr({});
  RunResult r = vdr.RunOnce({"-V"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The text is looked for anywhere in the output, so whatever else vdr prints is ignored. The
  // version number is spelled out here, in the help test and in the German test, and all three
  // must follow a new version.
  EXPECT_NE(r.out.find("cinetrove (0.3.6) - Searches the IMDb\n"), npos) << r.out;
}

TEST(CommandLine, HelpPrintsTheOptionLineExactly)
{
  Vdr vdr({});
  RunResult r = vdr.RunOnce({"-h"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("cinetrove (0.3.6) - Searches the IMDb\n\n"
                       "  -i <IMAGESDIR>, --epgimages=<IMAGESDIR> Set directory where epgimages are stored\n"),
            npos)
      << r.out;
}

struct BadArgs {
  // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores and
  // wants no duplicates.
  const char *name;
  std::vector<std::string> args;
};

class CommandLineRefused : public testing::TestWithParam<BadArgs> {};

// Refusal shows in how the process ends. A vdr that took the options would keep running into the
// limit of 15 and set timedOut; one that refuses ends by itself with a nonzero status and names
// the plugin on stderr. A status of 128 or more counts as death by a signal, for example 128 + 11
// = 139 for a segmentation fault.
TEST_P(CommandLineRefused, VdrDoesNotStart)
{
  VdrConfig c;
  c.cinetroveArgs = GetParam().args;
  Vdr vdr(c);
  RunResult r = vdr.RunOnce({}, 15);
  EXPECT_FALSE(r.timedOut) << "vdr started with bad plugin options";
  EXPECT_NE(r.status, 0);
  EXPECT_LT(r.status, 128) << "vdr crashed instead of refusing: " << r.err;
  EXPECT_NE(r.err.find("cinetrove"), npos) << r.err;
}

// UnknownAfterGood puts a valid -i /a before -x, so option parsing that stopped at the first good
// option would fail here.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineRefused,
                         testing::Values(BadArgs{"UnknownShort", {"-x"}}, BadArgs{"UnknownLong", {"--images=/x"}},
                                         BadArgs{"ShortWithoutValue", {"-i"}}, BadArgs{"LongWithoutValue", {"--epgimages"}},
                                         BadArgs{"UnknownAfterGood", {"-i", "/a", "-x"}}),
                         testsupport::NameBy<&BadArgs::name>());

// --- main menu and setup page, English -----------------------------------------

class English : public testing::Test {
protected:
  // One vdr serves the whole suite, so a test must leave the settings as it found them.
  static std::unique_ptr<Vdr> vdr;
  static void SetUpTestSuite()
  {
    vdr.reset(new Vdr({}));
    vdr->Start();
  }
  static void TearDownTestSuite() { vdr.reset(); }
  // Checked after each test, so a bad state is reported with the test that caused it, and the next
  // one starts without an open menu.
  void TearDown() override
  {
    ExpectHealthy(*vdr);
    vdr->CloseMenu();
  }
};
std::unique_ptr<Vdr> English::vdr;

TEST_F(English, MainMenuOffersTheEntry)
{
  // vdr's Menu key closes a menu that is already open, so none may be open before it is sent.
  vdr->CloseMenu();
  vdr->Hitk("Menu"); // as a remote control would, through SVDRP
  EXPECT_EQ(vdr->Menu().title, "VDR");
  EXPECT_TRUE(HasEntry(vdr->Menu(), "Cinetrove")) << testing::PrintToString(vdr->Menu().items);
}

TEST_F(English, SetupPageShowsFourNoYesItemsInOrder)
{
  // Each item is label, tab, value. The Settings tests move by position on this page, so the order
  // matters to them too: one Down from the top is the live entry.
  vdr->OpenPluginSetup("cinetrove");
  EXPECT_EQ(vdr->Menu().items, (std::vector<std::string>{"Hide main menu entry:\tno", "Live-Entry despite replay:\tno",
                                                          "Replace original info (temporarily):\tno",
                                                          "Download EPG-Images:\tno"}));
  vdr->Keys("Right");
  EXPECT_EQ(vdr->Menu().items.at(0), "Hide main menu entry:\tyes");
  // Back to no: the vdr is shared and a change takes effect at once, so a leftover yes would hide
  // the entry from MainMenuOffersTheEntry if that ran later.
  vdr->Keys("Left");
  EXPECT_EQ(vdr->Menu().items.at(0), "Hide main menu entry:\tno");
}

TEST_F(English, OffersNoSvdrpCommands)
{
  Reply help = vdr->Cmd("PLUG cinetrove HELP");
  EXPECT_EQ(help.code, 214);
  EXPECT_NE(help.Text().find("This plugin has no SVDRP commands"), npos) << help.Text();
  // 214 is SVDRP's help reply and 500 its reply to an unknown command, so LOOKUP must not be taken
  // by the plugin.
  EXPECT_EQ(vdr->Cmd("PLUG cinetrove LOOKUP x").code, 500);
}

// --- German ----------------------------------------------------------------------

TEST(German, EntryAndSetupPageInGerman)
{
  VdrConfig c;
  c.language = "de_DE";
  Vdr vdr(c);
  vdr.Start();
  vdr.OpenMainMenu();
  EXPECT_TRUE(HasEntry(vdr.Menu(), "Cinetrove")) << testing::PrintToString(vdr.Menu().items);
  vdr.OpenItem("Einstellungen");
  vdr.OpenItem("Plugins");
  EXPECT_TRUE(HasEntry(vdr.Menu(), "cinetrove (0.3.6) - Searches the IMDb")) << "the description stays English: "
                                                                             << testing::PrintToString(vdr.Menu().items);
  vdr.OpenPluginSetup("cinetrove");
  EXPECT_EQ(vdr.Menu().items, (std::vector<std::string>{"Hauptmenue-Eintrag verstecken:\tnein",
                                                         "Live-Eintrag trotz Wiedergabe:\tnein",
                                                         "Original-Info (voruebergehend) ersetzen:\tnein",
                                                         "Hole EPG-Images:\tnein"}));
  vdr.Keys("Right");
  EXPECT_EQ(vdr.Menu().items.at(0), "Hauptmenue-Eintrag verstecken:\tja");
  ExpectCleanExit(vdr);
}

// --- settings across restarts ------------------------------------------------------

TEST(Settings, HidingWithoutConfirmingLastsUntilRestart)
{
  Vdr vdr({});
  vdr.Start();
  vdr.OpenPluginSetup("cinetrove");
  vdr.Keys("Right"); // Hide main menu entry: yes
  vdr.Keys("Back");  // leave the page without confirming
  vdr.OpenMainMenu();
  EXPECT_FALSE(HasEntry(vdr.Menu(), "Cinetrove")) << "a change counts at once";
  vdr.CloseMenu();
  ExpectHealthy(vdr);
  vdr.Restart();
  // No stored value passes as well as a stored 0; a stored 1 would mean that leaving with Back had
  // saved the change.
  EXPECT_NE(vdr.SetupValue("cinetrove.HideMenu"), std::optional<std::string>("1"));
  vdr.OpenMainMenu();
  EXPECT_TRUE(HasEntry(vdr.Menu(), "Cinetrove")) << "the stored value counts after a restart";
  ExpectCleanExit(vdr);
}

TEST(Settings, ConfirmingStoresAllFourKeys)
{
  Vdr vdr({});
  vdr.Start();
  // The key does not exist yet, so the value found below comes from the Ok.
  EXPECT_EQ(vdr.SetupValue("cinetrove.HideMenu"), std::nullopt);
  vdr.OpenPluginSetup("cinetrove");
  vdr.Keys("Down Right Ok"); // Live-Entry despite replay: yes, confirm
  // Ok writes all four keys, the three untouched ones with their current 0, not just the changed
  // one.
  EXPECT_EQ(vdr.SetupValue("cinetrove.HideMenu"), "0");
  EXPECT_EQ(vdr.SetupValue("cinetrove.LiveEntry"), "1");
  EXPECT_EQ(vdr.SetupValue("cinetrove.ReplaceInfo"), "0");
  EXPECT_EQ(vdr.SetupValue("cinetrove.GetImages"), "0");
  vdr.CloseMenu();
  vdr.Restart();
  vdr.OpenPluginSetup("cinetrove");
  EXPECT_EQ(vdr.Menu().items.at(1), "Live-Entry despite replay:\tyes");
  ExpectCleanExit(vdr);
}

TEST(Settings, HiddenByStoredValue)
{
  VdrConfig c;
  // Part of the setup before Start, so the plugin gets the value without the setup page being
  // opened.
  c.setup = {{"cinetrove.HideMenu", "1"}};
  Vdr vdr(c);
  vdr.Start();
  vdr.OpenMainMenu();
  EXPECT_FALSE(HasEntry(vdr.Menu(), "Cinetrove"));
  ExpectCleanExit(vdr);
}

// Stored values are read as their leading base-10 number, else 0; key names
// ignore case. The setup page shows the result as no/yes.
struct StoredValues {
  const char *name;
  std::vector<std::pair<std::string, std::string>> setup;
  bool entryShown;
  std::vector<std::string> page;
};

class SettingsParsed : public testing::TestWithParam<StoredValues> {};

TEST_P(SettingsParsed, EntryAndPageFollowTheLeadingNumber)
{
  VdrConfig c;
  c.setup = GetParam().setup;
  Vdr vdr(c);
  vdr.Start();
  vdr.OpenMainMenu();
  EXPECT_EQ(HasEntry(vdr.Menu(), "Cinetrove"), GetParam().entryShown);
  vdr.OpenPluginSetup("cinetrove");
  EXPECT_EQ(vdr.Menu().items, GetParam().page);
  ExpectCleanExit(vdr);
}

// Any nonzero number shows as yes, so 2 does as well as 1, and 01 is 1 in base 10. The huge pair
// expects yes for the positive and no for the negative number. That matches a 64-bit strtol result
// cut to 32 bits: the largest long becomes -1, which is nonzero, and the smallest becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsParsed,
    testing::Values(
        StoredValues{"LettersAreZero",
                     {{"cinetrove.HideMenu", "abc"}, {"cinetrove.LiveEntry", "x1"}, {"cinetrove.ReplaceInfo", ""},
                      {"cinetrove.GetImages", "-"}},
                     true,
                     {"Hide main menu entry:\tno", "Live-Entry despite replay:\tno",
                      "Replace original info (temporarily):\tno", "Download EPG-Images:\tno"}},
        StoredValues{"LeadingNumberCounts",
                     {{"cinetrove.HideMenu", "1x"}, {"cinetrove.LiveEntry", "1 yes"}, {"cinetrove.ReplaceInfo", "01"},
                      {"cinetrove.GetImages", "2"}},
                     false,
                     {"Hide main menu entry:\tyes", "Live-Entry despite replay:\tyes",
                      "Replace original info (temporarily):\tyes", "Download EPG-Images:\tyes"}},
        StoredValues{"NamesIgnoreCase",
                     {{"cinetrove.hidemenu", "1"}, {"cinetrove.LIVEENTRY", "1"}, {"cinetrove.Unrelated", "1"}},
                     false,
                     {"Hide main menu entry:\tyes", "Live-Entry despite replay:\tyes",
                      "Replace original info (temporarily):\tno", "Download EPG-Images:\tno"}},
        StoredValues{"HugeNumbersDoNotCrash",
                     {{"cinetrove.HideMenu", "99999999999999999999"}, {"cinetrove.GetImages", "-99999999999999999999"}},
                     false,
                     {"Hide main menu entry:\tyes", "Live-Entry despite replay:\tno",
                      "Replace original info (temporarily):\tno", "Download EPG-Images:\tno"}}),
    testsupport::NameBy<&StoredValues::name>());
