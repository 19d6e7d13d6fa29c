// test_hardening.cc: what another local user can plant in /tmp, a script
// that hangs, and answers too big or with NUL bytes

#include "checks.h"
#include "names.h"
#include "scriptenv.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

void LookUp(Vdr &vdr, int channel)
{
  vdr.CloseMenu();
  vdr.SwitchChannel(channel);
  vdr.OpenCinetrove();
}

// steady_clock is untouched by changes of the wall clock. The cast drops the fraction, so 19.9 s
// counts as 19, and a bound in the tests has to allow for that.
long Seconds(std::chrono::steady_clock::time_point since)
{
  return (long)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
}

// Needs the exact priority and the whole message, not a part of it. The preloaded syslog writes
// the priority without its facility bits, so an error is 3 (LOG_ERR).
bool Logged(const Vdr &vdr, int priority, const std::string &text)
{
  for (const auto &l : vdr.Syslog())
    if (l.first == priority && l.second == text)
      return true;
  return false;
}

const std::string kSecret = "SECRET-API-KEY";
const std::string kForeign = "FOREIGN BYTES";

// What another user leaves at a /tmp path, as a shell command.
enum ePlant { pFifo, pLinkToSecret, pForeignFile };

// Each command ends in a newline, so two can be joined into one script. rm -rf comes first because
// mkfifo and ln -s fail on an existing file. The path goes in unquoted and has to be a plain word;
// secret is used for the link only.
std::string PlantCommand(ePlant p, const std::string &path, const std::string &secret)
{
  switch (p) {
    case pFifo: return "rm -rf " + path + "; mkfifo " + path + "\n";
    case pLinkToSecret: return "rm -rf " + path + "; ln -s " + ShellWord(secret) + " " + path + "\n";
    case pForeignFile: return "rm -rf " + path + "; printf '" + kForeign + "' > " + path + "; chown nobody " + path + "\n";
  }
  return "";
}

struct PlantCase {
  const char *name;
  ePlant plant;
  bool atAnswer;  // /tmp/moviedata, else /tmp/img.jpg
};

class Planted : public testing::TestWithParam<PlantCase> {
protected:
  static std::unique_ptr<Vdr> vdr;
  static std::string images;
  // GoogleTest treats Tmp/Planted (the TEST_P cases) and Planted (the TEST_F ones) as two suites,
  // so this runs once for each. The images folder lies in vdr's own directory, which is known only
  // after construction; the -i option is therefore added to the configuration before Start.
  static void SetUpTestSuite()
  {
    VdrConfig c;
    c.setup = {{"cinetrove.GetImages", "1"}};
    vdr.reset(new Vdr(c));
    images = vdr->Dir() + "/images";
    vdr->Config().cinetroveArgs = {"-i", images};
    mkdir(images.c_str(), 0755);
    vdr->Start();
    LoadEpg(*vdr, {5});
    WriteFile(vdr->Dir() + "/secret", kSecret);
    chmod((vdr->Dir() + "/secret").c_str(), 0600);
  }
  static void TearDownTestSuite() { vdr.reset(); }
  void SetUp() override
  {
    RemoveSharedFiles();
    vdr->FakeReset();
    RemoveTree(images);
    mkdir(images.c_str(), 0755);
  }
  void TearDown() override
  {
    ExpectHealthy(*vdr);
    vdr->CloseMenu();
    RemoveSharedFiles();
  }
};
std::unique_ptr<Vdr> Planted::vdr;
std::string Planted::images;

} // namespace

// The fake script answers through /tmp as a third-party script would, and
// another user's entry stays at one of the paths: nothing foreign is shown
// or filed, and nothing blocks vdr's main thread.
TEST_P(Planted, NothingForeignIsTakenAndVdrKeepsTurning)
{
  const PlantCase &p = GetParam();
  vdr->FakeSet("plant", PlantCommand(p.plant, p.atAnswer ? "/tmp/moviedata" : "/tmp/img.jpg", vdr->Dir() + "/secret"));
  // With the answer path taken, the fake script gets no answer of its own, so the planted entry is
  // all the plugin could find there.
  if (!p.atAnswer)
    vdr->FakeSet("moviedata", "The real answer\n");
  WriteFile(images + "/999999.jpg", "old picture");
  auto t0 = std::chrono::steady_clock::now();
  size_t mark = vdr->Mark();
  LookUp(*vdr, 5);
  // A plain open of a fifo for reading blocks until a writer comes, and a plugin that did so would
  // hang here.
  EXPECT_LT(Seconds(t0), 5) << "the lookup must return at once";
  // Counted around a Sync(3): three more turns show that the main loop still runs after the
  // lookup, not only that the lookup returned.
  unsigned long turns = MainLoopTurns(*vdr);
  vdr->Sync(3);
  EXPECT_GE(MainLoopTurns(*vdr), turns + 3) << "vdr's main loop stopped";
  ASSERT_EQ(vdr->FakeCalls().size(), 1u);
  MenuState m = vdr->Menu();
  ASSERT_TRUE(m.event);
  std::string shown = m.event->description.value_or("");
  EXPECT_EQ(shown.find(kSecret), std::string::npos);
  EXPECT_EQ(shown.find(kForeign), std::string::npos);
  if (p.atAnswer) {
    EXPECT_TRUE(Shown(vdr->RecordSince(mark), "No data found!"));
    EXPECT_EQ(shown, "Broadcast text of Present 5");
  } else {
    EXPECT_EQ(shown, "The real answer\n");
  }
  EXPECT_EQ(ListDir(images), std::vector<std::string>{}) << "nothing filed, the old 999999.jpg removed as after a failed mv";
}

INSTANTIATE_TEST_SUITE_P(Tmp, Planted,
                         testing::Values(PlantCase{"FifoAtPicture", pFifo, false},
                                         PlantCase{"LinkToSecretAtPicture", pLinkToSecret, false},
                                         PlantCase{"ForeignFileAtPicture", pForeignFile, false},
                                         PlantCase{"FifoAtAnswer", pFifo, true},
                                         PlantCase{"LinkToSecretAtAnswer", pLinkToSecret, true},
                                         PlantCase{"ForeignFileAtAnswer", pForeignFile, true}),
                         testsupport::NameBy<&PlantCase::name>());

// Our own script answers through the private folder, so what is planted in
// /tmp does not matter.
TEST_F(Planted, OwnScriptAnswersThroughThePrivateFolder)
{
  vdr->FakeSet("private", "");
  vdr->FakeSet("moviedata", "Private answer\n");
  vdr->FakeSet("img", "PRIVATE JPEG");
  vdr->FakeSet("plant", PlantCommand(pForeignFile, "/tmp/moviedata", "") + PlantCommand(pFifo, "/tmp/img.jpg", ""));
  LookUp(*vdr, 5);
  ASSERT_TRUE(vdr->Menu().event);
  EXPECT_EQ(vdr->Menu().event->description, Field("Private answer\n"));
  EXPECT_EQ(ListDir(images), (std::vector<std::string>{"500.jpg", "999999.jpg"}));
  EXPECT_EQ(ReadFile(images + "/500.jpg"), "PRIVATE JPEG");
  EXPECT_EQ(ReadFile(images + "/999999.jpg"), "PRIVATE JPEG");
  EXPECT_EQ(ListDir(PrivateDir(*vdr)), std::vector<std::string>{"moviedata"}) << "the picture was moved";
  struct stat st;
  ASSERT_EQ(lstat(PrivateDir(*vdr).c_str(), &st), 0);
  // 07777 keeps the setuid, setgid and sticky bits in the comparison. lstat does not follow a
  // link, so the mode checked is that of the entry itself.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // the next run never sees the last one's files
  vdr->FakeClear("moviedata");
  vdr->FakeClear("img");
  vdr->FakeClear("plant");
  // This run has no answer and no picture to write, so a file found afterwards would be left from
  // the run before; an empty folder shows that it was cleared.
  vdr->FakeSet("exit", "1");
  vdr->Keys("Yellow");
  EXPECT_EQ(ListDir(PrivateDir(*vdr)), std::vector<std::string>{});
}

TEST_F(Planted, BigAnswerIsCutAndNulShowsAsBlank)
{
  // The cut is at 1 MiB = 1048576 bytes. The two bytes of the character sit at offsets 1048575 and
  // 1048576, so a plain cut would keep its first half; the expected text ends before it, with
  // 1048575 bytes.
  std::string big(50 * 1024 * 1024, 'a');
  big[1024 * 1024 - 1] = '\xc3';  // "ä" across the cut
  big[1024 * 1024] = '\xa4';
  vdr->FakeSet("moviedata", big);
  LookUp(*vdr, 5);
  ASSERT_TRUE(vdr->Menu().event);
  EXPECT_TRUE(vdr->Menu().event->description == std::string(1024 * 1024 - 1, 'a'))
      << vdr->Menu().event->description.value_or("").size() << " bytes";
  EXPECT_TRUE(Logged(*vdr, 3, "cinetrove: the answer was cut to 1048576 bytes"));
  // The length is given because a string built from the bare literal would end at the first NUL: 6
  // + 1 + 5 + 1 + 3 + 1 = 17 bytes.
  vdr->FakeSet("moviedata", std::string("Before\0after\0end\n", 17));
  LookUp(*vdr, 5);
  ASSERT_TRUE(vdr->Menu().event);
  EXPECT_EQ(vdr->Menu().event->description, Field("Before after end\n"));
}

// A folder others can write is no private folder: the plugin says so and
// uses the /tmp contract.
TEST(PrivateFolder, OpenToOthersIsRefused)
{
  RemoveSharedFiles();
  Vdr vdr({});
  std::string dir = PrivateDir(vdr);
  // The folder has to exist with this mode before Start. chmod sets it in a separate step because
  // the umask would take bits from the mode mkdir gives.
  ASSERT_EQ(system(("mkdir -p " + ShellWord(dir) + " && chmod 777 " + ShellWord(dir)).c_str()), 0);
  vdr.Start();
  LoadEpg(vdr, {5});
  vdr.FakeSet("moviedata", "Through /tmp\n");
  LookUp(vdr, 5);
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->description, Field("Through /tmp\n"));
  Vars v = ScriptVars(vdr, 1);
  // With the private folder refused, the script must not be given paths into it: the variables are
  // absent, not just empty.
  EXPECT_EQ(v.count("CINETROVE_MOVIEDATA"), 0u);
  EXPECT_EQ(v.count("CINETROVE_IMG"), 0u);
  EXPECT_TRUE(Logged(vdr, 3, "cinetrove: " + dir + " is not a private directory of this user, the script answers through /tmp"));
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// A script that hangs is ended after 20 s, with its whole process group,
// and the lookup says "No data found!"; vdr goes on.
TEST(ScriptBound, HangingScriptIsEndedAfter20Seconds)
{
  RemoveSharedFiles();
  StartedVdr vdr({}, {5});
  // 75 is far beyond the 25 s allowed below, so the lookup can return in time only if the script
  // is ended.
  vdr.FakeSet("sleep", "75");
  vdr.FakeSet("moviedata", "too late");
  size_t mark = vdr.Mark();
  auto t0 = std::chrono::steady_clock::now();
  LookUp(vdr, 5);
  long took = Seconds(t0);
  EXPECT_GE(took, 19);
  EXPECT_LE(took, 25);
  std::vector<RecLine> since = vdr.RecordSince(mark);
  EXPECT_TRUE(Shown(since, "No data found!"));
  bool cleared = false;
  for (const RecLine &l : since)
    if (l.kind == "menu.SetMessage" && l.IsNull(1))
      cleared = true;
  EXPECT_TRUE(cleared) << "the status message is cleared";
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->description, Field("Broadcast text of Present 5"));
  EXPECT_TRUE(Logged(vdr, 3, "cinetrove: the search script was ended after 20 s"));
  EXPECT_FALSE(testsupport::PidRunning(std::stoi(ReadFile(vdr.FakeDir() + "/pid.1")))) << "the script still runs";
  EXPECT_FALSE(FileExists("/tmp/moviedata"));
  vdr.FakeClear("sleep");
  // moviedata is still set, so the text that came too late before is now the answer for the
  // following event.
  vdr.Keys("Yellow");
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->description, Field("too late")) << "the next lookup works";
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}
