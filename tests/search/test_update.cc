// test_update.cc: `cinetrove-imdb update` against a loopback server.
#include "fixture.h"
#include "test_online_server.h"

#include "config.h"
#include "query.h"
#include "update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace {

using cinetrove::test::StubReply;
using cinetrove::test::StubRequest;
using cinetrove::test::StubServer;

// Serves the standard fixture; files not changed since the client's copy
// get 304, as IMDb's server answers conditional requests.
class Update : public testing::Test {
protected:
  void SetUp() override
  {
    fixture::write(fixture::standard(), files.path());
    cfg.set("dataset_url", server.url() + "/");
    cfg.set("dataset_dir", work / "datasets");
    cfg.set("database", work / "imdb.sqlite");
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
    if (r.headers.count("if-modified-since")) {
      reply.status = 304;
      return reply;
    }
    reply.content_type = "application/octet-stream";
    reply.body = fixture::read_file(files / name);
    return reply;
  }

  fixture::TempDir files, work;
  std::string broken;
  StubServer server{[this](const StubRequest &r) { return serve(r); }};
  cinetrove::Config cfg;
  std::ostringstream err;
};

TEST_F(Update, DownloadsImportsAndSkipsUnchangedFiles)
{
  cinetrove::update::run(cfg, err, {});
  EXPECT_TRUE(cinetrove::query::Index(work / "imdb.sqlite").find("Der Pate")) << err.str();
  struct stat first;
  ASSERT_EQ(stat((work / "imdb.sqlite").c_str(), &first), 0);

  size_t before = server.log().size();
  cinetrove::update::run(cfg, err, {});
  auto log = server.log();
  ASSERT_GT(log.size(), before);
  for (size_t i = before; i < log.size(); ++i)
    EXPECT_TRUE(log[i].headers.count("if-modified-since")) << log[i].target;
  struct stat second;
  ASSERT_EQ(stat((work / "imdb.sqlite").c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "nothing changed, so no new import";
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
