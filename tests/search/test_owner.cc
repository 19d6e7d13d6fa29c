// test_owner.cc: an import or update started as root becomes the owner of
// the index's folder, and says what that user could not replace.
#include "fixture.h"
#include "test_online_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

using cinetrove::test::StubReply;
using cinetrove::test::StubRequest;
using cinetrove::test::StubServer;

// The uid of every entry under a folder, for the ownership checks.
std::vector<std::pair<std::string, uid_t>> owners_under(const std::string &dir)
{
  static std::vector<std::pair<std::string, uid_t>> *seen;
  std::vector<std::pair<std::string, uid_t>> out;
  seen = &out;
  nftw(dir.c_str(),
       [](const char *path, const struct stat *st, int, struct FTW *) {
         seen->emplace_back(path, st->st_uid);
         return 0;
       },
       16, FTW_PHYS);
  return out;
}

class Owner : public testing::Test {
protected:
  void SetUp() override
  {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root";
    // The dropped user must reach the dataset files; the settings stay
    // root's alone, as they are read before the drop.
    chmod(work.path().c_str(), 0755);
    datasets = work / "datasets";
    mkdir(datasets.c_str(), 0755);
    fixture::write(fixture::standard(), datasets);
  }

  // A folder for the index owned by UID.
  std::string index_folder(uid_t uid)
  {
    std::string d = work / ("index-" + std::to_string(uid));
    mkdir(d.c_str(), 0755);
    EXPECT_EQ(chown(d.c_str(), uid, uid), 0);
    return d;
  }

  fixture::Run engine(const std::string &settings, const std::vector<std::string> &args)
  {
    std::string conf = private_dir / "cinetrove-search.conf";
    fixture::write_file(conf, settings + "language = en\noverrides = /nonexistent/overrides\n");
    std::vector<std::string> argv{fixture::engine(), "--config", conf};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::run(argv);
  }

  fixture::TempDir work, private_dir;
  std::string datasets;
};

// nobody has a passwd entry, 4242 none: both own all the run leaves.
TEST_F(Owner, ImportAsRootLeavesOnlyTheFolderOwnersFiles)
{
  for (uid_t uid : {uid_t(65534), uid_t(4242)}) {
    SCOPED_TRACE(uid);
    std::string dir = index_folder(uid);
    std::string db = dir + "/imdb.sqlite";
    fixture::Run r = engine("database = " + db + "\n", {"import", datasets});
    ASSERT_EQ(r.status, 0) << r.err;
    auto owners = owners_under(dir);
    EXPECT_GE(owners.size(), 3u);  // the folder, the index and its lock
    for (const auto &[path, owner] : owners)
      EXPECT_EQ(owner, uid) << path;
    EXPECT_EQ(fixture::run({fixture::engine(), "--db", db, "lookup", "Der Pate"}).status, 0);
  }
}

// The same for an update, including the folders it has to create first.
TEST_F(Owner, UpdateAsRootLeavesOnlyTheFolderOwnersFiles)
{
  StubServer server([this](const StubRequest &q) {
    StubReply reply;
    reply.content_type = "application/octet-stream";
    reply.body = fixture::read_file(datasets + q.target.substr(q.target.rfind('/')));
    return reply;
  });
  std::string dir = index_folder(65534);
  fixture::Run r = engine("database = " + dir + "/index/imdb.sqlite\ndataset_dir = " + dir + "/datasets\ndataset_url = " +
                              server.url() + "/\n",
                          {"update"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto owners = owners_under(dir);
  EXPECT_GE(owners.size(), 10u);  // the folder, index/, the index, its lock, datasets/ and its six files
  for (const auto &[path, owner] : owners)
    EXPECT_EQ(owner, 65534u) << path;
}

// Files an earlier run left as root stop the run with the command that
// gives them back, before anything is downloaded or built.
TEST_F(Owner, FilesOfAnotherOwnerAreReportedWithTheFix)
{
  std::string dir = index_folder(65534);
  std::string lock = dir + "/imdb.sqlite.lock";
  fixture::write_file(lock, "");
  std::string settings = "database = " + dir + "/imdb.sqlite\ndataset_dir = " + dir + "/datasets\n"
                         "dataset_url = http://127.0.0.1:" + std::to_string(cinetrove::test::closed_port()) + "/\n";
  fixture::Run r = engine(settings, {"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("imdb.sqlite.lock (root) cannot be replaced by nobody; fix: chown nobody:nogroup " + lock),
            std::string::npos)
      << r.err;
  r = engine("database = " + dir + "/imdb.sqlite\n", {"import", datasets});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fix: chown nobody:nogroup " + lock), std::string::npos) << r.err;
  struct stat st;
  EXPECT_NE(stat((dir + "/imdb.sqlite").c_str(), &st), 0) << "nothing was built";
}

} // namespace
