// test_online_e2e.cc: a lookup in the plugin with an online provider
// configured: the real cinetrove.sh and engine on vdr's PATH, pointed at a
// loopback server, leave plot and poster where the plugin files them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
// The e2e build compiles only this folder's sources; the loopback server of
// the engine's tests is needed here as it is.
#include "../search/test_online_server.cc"

using namespace e2e;

namespace {

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(500, 'q') + "\xFF\xD9";
const std::string kPlot = "A hacker learns that his world is a simulation.";
const unsigned kEventId = 7301;

TEST(OnlineE2E, LookupFilesThePosterUnderTheEventIdAndCachesIt)
{
  cinetrove::test::StubServer srv([](const cinetrove::test::StubRequest &r) {
    cinetrove::test::StubReply rep;
    if (r.target.rfind("/t/p/", 0) == 0) {
      rep.content_type = "image/jpeg";
      rep.body = kJpeg;
    }
    else if (r.target.rfind("/3/find/tt0133093?", 0) == 0)
      rep.body = R"({"movie_results":[{"id":603,"title":"The Matrix","overview":")" + kPlot +
                 R"(","poster_path":"/matrix.jpg"}],"tv_results":[]})";
    else
      rep.status = 404;
    return rep;
  });

  VdrConfig cfg;
  cfg.setup = {{"cinetrove.GetImages", "1"}};
  Vdr vdr(cfg);
  std::string top = TopDir(), dir = vdr.Dir();
  std::string images = vdr.VideoDir() + "/epgimages";
  ASSERT_EQ(mkdir(images.c_str(), 0755), 0);

  ASSERT_EQ(access((top + "/search/cinetrove-imdb").c_str(), X_OK), 0) << "build the engine first: make -C search";
  ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
  cinetrove::test::write_one_film_dataset(dir + "/data");
  std::string db = dir + "/imdb.sqlite";
  ASSERT_EQ(std::system((ShellWord(top + "/search/cinetrove-imdb") + " import --db " + ShellWord(db) + " " +
                         ShellWord(dir + "/data") + " >/dev/null").c_str()), 0);
  WriteFile(dir + "/cinetrove.conf", "database = " + db + "\nlanguage = en\nprovider = tmdb\n"
            "tmdb_url = " + srv.url() + "\ntmdb_image_url = " + srv.url() + "/t/p/\ntmdb_token = e2e-token\n"
            "cache_dir = " + dir + "/online\n");
  vdr.UseRealScript(dir + "/cinetrove.conf");

  vdr.Start();
  vdr.PutEpg(1, PresentAndFollowing(kEventId, "The Matrix", "Tagesschau"));
  vdr.SwitchChannel(1);
  vdr.OpenCinetrove();

  MenuState m = vdr.Menu();
  ASSERT_TRUE(m.event) << vdr.Stderr();
  EXPECT_NE(m.event->description.value_or("").find(kPlot), std::string::npos) << m.event->description.value_or("");
  bool exists = false;
  std::string filed = ReadFile(images + "/" + std::to_string(kEventId) + ".jpg", &exists);
  EXPECT_TRUE(exists) << vdr.Stderr();
  EXPECT_EQ(filed, kJpeg);
  EXPECT_EQ(srv.log().size(), 2u);

  // Looking the same programme up again is answered from the engine's cache.
  unlink((images + "/" + std::to_string(kEventId) + ".jpg").c_str());
  vdr.CloseMenu();
  vdr.OpenCinetrove();
  EXPECT_EQ(ReadFile(images + "/" + std::to_string(kEventId) + ".jpg"), kJpeg);
  EXPECT_EQ(srv.log().size(), 2u) << "the second lookup went to the network";
}

} // namespace
