// test_memory.cc: replace mode, and memory checks under valgrind

#include "checks.h"

#include <sstream>
#include <unistd.h>

using namespace e2e;

namespace {

// Channels 4 to 6 around the start channel are enough here.
const std::vector<int> kEpgChannels = {4, 5, 6};

// The loss records of valgrind's leak check that are definitely lost and
// were allocated in the plugin (not in vdr or the test plugin).
std::vector<std::string> PluginLeaks(const std::string &log)
{
  std::vector<std::string> r;
  std::istringstream in(log);
  std::string line, block;
  bool definite = false;
  auto flush = [&] {
    if (definite && (block.find("libvdr-cinetrove.so") != std::string::npos || block.find("cinetrove.c:") != std::string::npos ||
                     block.find("helpers.c:") != std::string::npos))
      r.push_back(block);
    block.clear();
    definite = false;
  };
  while (std::getline(in, line)) {
    size_t sp = line.find(' ');
    std::string text = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (text.empty() || text == " ") {
      flush();
      continue;
    }
    if (text.find("are definitely lost in loss record") != std::string::npos) {
      flush();
      definite = true;
    }
    block += line + "\n";
  }
  flush();
  return r;
}

std::vector<std::string> MemoryErrors(const std::string &log)
{
  std::vector<std::string> r;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line.find("Invalid read") != std::string::npos || line.find("Invalid write") != std::string::npos ||
        line.find("Invalid free") != std::string::npos || line.find("Mismatched free") != std::string::npos)
      r.push_back(line);
  return r;
}

} // namespace

TEST(ReplaceMode, AnswerGoesIntoTheHostEvent)
{
  RemoveSharedFiles();
  VdrConfig c;
  c.startChannel = 5;
  c.setup = {{"cinetrove.ReplaceInfo", "1"}};
  StartedVdr vdr(c, kEpgChannels);
  vdr.FakeSet("moviedata", "Replaced text");
  vdr.OpenCinetrove();
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->id, 500u) << "the host event's ID";
  EXPECT_EQ(vdr.Menu().event->title, Field("Present 5"));
  EXPECT_EQ(vdr.Menu().event->description, Field("Replaced text"));
  std::string epg = vdr.CmdOk("LSTE 5").Text();
  EXPECT_NE(epg.find("D Replaced text"), std::string::npos) << epg;
  EXPECT_NE(epg.find("D Broadcast text of Following 5"), std::string::npos) << "only the looked-up event changes";
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// VDR keeps deleted events for a while (PURGE frees them at once), so only
// a memory checker shows a page that still reads a host event after CLRE.
TEST(Valgrind, ClearedEpgDeletedChannelAndAHundredLookups)
{
  if (getenv("CINETROVE_E2E_NO_VALGRIND"))
    GTEST_SKIP() << "CINETROVE_E2E_NO_VALGRIND is set";
  RemoveSharedFiles();
  VdrConfig c;
  c.startChannel = 5;
  c.valgrind = true;
  c.setup = {{"cinetrove.ReplaceInfo", "1"}};
  StartedVdr vdr(c, kEpgChannels);
  vdr.FakeSet("moviedata", "Replaced text");
  vdr.OpenCinetrove();
  ASSERT_TRUE(vdr.Menu().event);
  vdr.ClearEpg();
  vdr.CmdOk("PLUG cinetrovetest PURGE"); // free the deleted events now
  vdr.Keys("Up Down Left Right Ok");
  vdr.Keys("Yellow"); // a lookup on the cleared EPG: no data, page stays
  EXPECT_EQ(vdr.Menu().title, "IMDb-Info");
  vdr.Keys("Green");
  vdr.CloseMenu();
  // a hundred lookups, replace mode and copies alternating
  LoadEpg(vdr, kEpgChannels);
  vdr.OpenCinetrove();
  for (int i = 0; i < 50; i++)
    vdr.Keys("Yellow Green");
  EXPECT_GE(vdr.FakeCalls().size(), 100u);
  // channel 6 goes while the page names it; blue then steps onto a number
  // that no channel has any more
  vdr.CmdOk("DELC 6");
  vdr.Keys("Blue");
  EXPECT_EQ(vdr.Menu().title, "IMDb-Info");
  EXPECT_FALSE(vdr.Menu().eventCalled);
  vdr.Keys("Red");
  ASSERT_TRUE(vdr.Menu().event);
  EXPECT_EQ(vdr.Menu().event->title, Field("Present 5"));
  vdr.CloseMenu();
  ExpectHealthy(vdr);
  vdr.Stop();
  std::string log = vdr.ValgrindLog();
  EXPECT_EQ(MemoryErrors(log), std::vector<std::string>{}) << log;
  EXPECT_EQ(PluginLeaks(log), std::vector<std::string>{});
  RemoveSharedFiles();
}
