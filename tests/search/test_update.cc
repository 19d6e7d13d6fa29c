// test_update.cc: `cinetrove-imdb update` against a loopback server.
#include "fixture.h"
#include "test_online_server.h"

#include "config.h"
#include "lookup.h"
#include "update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>

namespace {

using cinetrove::test::StubReply;
using cinetrove::test::StubRequest;
using cinetrove::test::StubServer;

// Serves the standard fixture; files not changed since the client's copy
// get 304, as IMDb's server answers conditional requests. With
// last_modified set the server dates its files and compares that date
// with If-Modified-Since; without, any conditional request gets 304.
class Update : public testing::Test {
protected:
  void SetUp() override
  {
    fixture::write(fixture::standard(), files.path());
    cfg.set("dataset_url", server.url() + "/");
    cfg.set("dataset_dir", work / "datasets");
    cfg.set("database", work / "imdb.sqlite");
    cfg.set("overrides", work / "no-overrides");
    cfg.set("language", "en");
  }

  StubReply serve(const StubRequest &r)
  {
    StubReply reply;
    std::string name = r.target.substr(r.target.rfind('/') + 1);
    if (name == broken) {
      reply.status = 404;
      reply.body = "not here";
      return reply;
    }
    reply.content_type = "application/octet-stream";
    reply.body = fixture::read_file(files / name);
    if (last_modified)
      return cinetrove::test::conditional(r, last_modified, reply);
    if (r.headers.count("if-modified-since")) {
      reply.status = 304;
      reply.body.clear();
    }
    return reply;
  }

  fixture::TempDir files, work;
  std::string broken;
  time_t last_modified = 0;
  StubServer server{[this](const StubRequest &r) { return serve(r); }};
  cinetrove::Config cfg;
  std::ostringstream err;
};

// The answer's last line dates the data by the server's Last-Modified,
// else by the day of the download; the next update sends that date back
// and, told nothing changed, keeps the index.
TEST_F(Update, DownloadsDatesAndSkipsUnchangedFiles)
{
  struct Case {
    const char *name;
    time_t last_modified;
  } cases[] = {
    {"the server's Last-Modified", 1762149600},  // 2025-11-03 06:00 UTC
    {"no Last-Modified: the day of the download", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    cfg.set("dataset_dir", dir / "datasets");
    cfg.set("database", dir / "imdb.sqlite");
    last_modified = c.last_modified;
    cinetrove::update::run(cfg, err, {});
    char want[16];
    time_t day = c.last_modified ? c.last_modified : time(nullptr);
    strftime(want, sizeof want, "%Y-%m-%d", gmtime(&day));
    auto r = cinetrove::lookup::run(cfg, {"Der Pate"}, false, err, {});
    ASSERT_EQ(r.status, cinetrove::lookup::Status::Found) << err.str();
    EXPECT_EQ(r.text.substr(r.text.rfind('\n', r.text.size() - 2) + 1), std::string("IMDb: tt9100030 · data of ") + want + "\n");

    // A 304 leaves the files as they are; a download renames a new one in.
    const std::string basics = dir / "datasets/title.basics.tsv.gz";
    struct stat first, second, file_first, file_second;
    ASSERT_EQ(stat((dir / "imdb.sqlite").c_str(), &first), 0);
    ASSERT_EQ(stat(basics.c_str(), &file_first), 0);
    size_t before = server.log().size();
    cinetrove::update::run(cfg, err, {});
    auto log = server.log();
    ASSERT_GT(log.size(), before);
    for (size_t i = before; i < log.size(); ++i) {
      auto ims = log[i].headers.find("if-modified-since");
      ASSERT_NE(ims, log[i].headers.end()) << log[i].target;
      if (c.last_modified) {
        EXPECT_EQ(cinetrove::test::parse_http_date(ims->second), c.last_modified) << log[i].target;
      }
    }
    ASSERT_EQ(stat((dir / "imdb.sqlite").c_str(), &second), 0);
    ASSERT_EQ(stat(basics.c_str(), &file_second), 0);
    EXPECT_EQ(file_second.st_ino, file_first.st_ino) << "not downloaded again";
    EXPECT_EQ(second.st_ino, first.st_ino) << "nothing changed, so no new import";
  }
}

TEST_F(Update, FailedDownloadKeepsTheIndex)
{
  cinetrove::update::run(cfg, err, {});
  std::string before = fixture::read_file(work / "imdb.sqlite");
  unlink((work / "datasets/title.akas.tsv.gz").c_str());
  broken = "title.akas.tsv.gz";
  EXPECT_THROW(cinetrove::update::run(cfg, err, {}), std::runtime_error);
  EXPECT_EQ(fixture::read_file(work / "imdb.sqlite"), before);
}

} // namespace
