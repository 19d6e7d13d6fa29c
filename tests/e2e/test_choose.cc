// test_choose.cc: the real cinetrove.sh over a small index in the plugin:
// a digit corrects a wrong match and the correction stays; planted /tmp
// entries do not reach the page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "checks.h"
#include "harness.h"
#include "../search/test_online_server.h"

using namespace e2e;

namespace {

// Three films of one title; the most voted is the one the ranking shows.
const std::map<std::string, std::string> kRemakes = {
  {"title.basics.tsv.gz", "tt9300001\tmovie\tHalloween\tHalloween\t0\t1978\t\\N\t91\tHorror\n"
                          "tt9300002\tmovie\tHalloween\tHalloween\t0\t2007\t\\N\t109\tHorror\n"
                          "tt9300003\tmovie\tHalloween\tHalloween\t0\t2018\t\\N\t106\tHorror\n"},
  {"title.ratings.tsv.gz", "tt9300001\t7.7\t300000\ntt9300002\t6.0\t150000\ntt9300003\t6.5\t200000\n"},
};

// A vdr with the real script over the small index, its choices in its folder.
class RealScript : public testing::Test {
protected:
  void SetUp() override
  {
    RemoveSharedFiles();
    std::string top = TopDir(), dir = vdr.Dir();
    ASSERT_EQ(access((top + "/search/cinetrove-imdb").c_str(), X_OK), 0) << "build the engine first: make -C search";
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
    cinetrove::test::write_dataset(dir + "/data", kRemakes);
    std::string db = dir + "/imdb.sqlite";
    ASSERT_EQ(system((ShellWord(top + "/search/cinetrove-imdb") + " import --db " + ShellWord(db) + " " +
                      ShellWord(dir + "/data") + " >/dev/null").c_str()),
              0);
    choices = dir + "/state/choices";
    WriteFile(dir + "/cinetrove.conf", "database = " + db + "\nlanguage = en\noverrides = " + dir +
                                           "/no-overrides\nchoices = " + choices + "\n");
    vdr.UseRealScript(dir + "/cinetrove.conf");
    vdr.Start();
    vdr.PutEpg(1, PresentAndFollowing(7401, "Halloween", "The Matrix"));
    vdr.SwitchChannel(1);
  }
  void TearDown() override
  {
    ExpectHealthy(vdr);
    RemoveSharedFiles();
  }
  std::string Shown()
  {
    MenuState m = vdr.Menu();
    return m.event ? m.event->description.value_or("") : "(no page)";
  }

  Vdr vdr{VdrConfig{}};
  std::string choices;
};

TEST_F(RealScript, DigitChoosesAnotherMatchAndTheFormerTopUndoesIt)
{
  vdr.OpenCinetrove();
  std::string page = Shown();
  ASSERT_NE(page.find("IMDb: tt9300001"), std::string::npos) << page << vdr.Stderr();
  EXPECT_NE(page.find("Other matches (1-2: choose, 0: not in IMDb):\n  1. Halloween (Movie, 2018)\n"
                      "  2. Halloween (Movie, 2007)\n"),
            std::string::npos)
      << page;

  vdr.Keys("2");
  page = Shown();
  EXPECT_NE(page.find("IMDb: tt9300002"), std::string::npos) << page;
  EXPECT_NE(page.find("(your choice)"), std::string::npos) << page;

  // Kept: the page opened again from the main menu shows the choice, and
  // lists the former top match first.
  vdr.CloseMenu();
  vdr.OpenCinetrove();
  page = Shown();
  EXPECT_NE(page.find("IMDb: tt9300002"), std::string::npos) << page;
  EXPECT_NE(page.find("(your choice)"), std::string::npos) << page;
  ASSERT_NE(page.find("  1. Halloween (Movie, 1978)\n"), std::string::npos) << page;

  vdr.Keys("1");
  page = Shown();
  EXPECT_NE(page.find("IMDb: tt9300001"), std::string::npos) << page;
  EXPECT_EQ(page.find("your choice"), std::string::npos) << page;
  EXPECT_EQ(ReadFile(choices).find("Halloween"), std::string::npos) << ReadFile(choices);
  vdr.CloseMenu();
  vdr.OpenCinetrove();
  EXPECT_NE(Shown().find("IMDb: tt9300001"), std::string::npos) << Shown();
}

// What another local user can leave at the fixed /tmp paths, as a shell command.
std::string Plant(const std::string &what, const std::string &path, const std::string &secret)
{
  if (what == "fifo")
    return "mkfifo " + path;
  if (what == "link")
    return "ln -s " + ShellWord(secret) + " " + path;
  return "printf 'FOREIGN BYTES' > " + path + " && chown nobody " + path;
}

TEST_F(RealScript, PlantedTmpEntriesDoNotHideTheAnswer)
{
  std::string secret = vdr.Dir() + "/secret";
  WriteFile(secret, "SECRET");
  struct Case {
    const char *answer, *picture;  // what is planted at /tmp/moviedata, /tmp/img.jpg
  } cases[] = {{"fifo", "link"}, {"link", "foreign"}, {"foreign", "fifo"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " at the answer, " + c.picture + " at the picture");
    RemoveSharedFiles();
    ASSERT_EQ(system((Plant(c.answer, "/tmp/moviedata", secret) + " && " + Plant(c.picture, "/tmp/img.jpg", secret))
                         .c_str()),
              0);
    vdr.CloseMenu();
    vdr.OpenCinetrove();
    std::string page = Shown();
    EXPECT_NE(page.find("IMDb: tt9300001"), std::string::npos) << page << vdr.Stderr();
    EXPECT_EQ(page.find("SECRET"), std::string::npos);
    EXPECT_EQ(page.find("FOREIGN"), std::string::npos);
    EXPECT_EQ(ReadFile(secret), "SECRET") << "written through the link";
  }
}

} // namespace
