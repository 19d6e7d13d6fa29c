// test_import.cc: bad dataset files, and what an import leaves behind.
#include "fixture.h"
#include "names.h"

#include "importer.h"
#include "query.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

namespace {

using fixture::Files;
using fixture::TempDir;
using fixture::listing;

struct BadCase {
  const char *what;
  std::function<void(const std::string &dir)> spoil;  // after the good files are written
  const char *message;                                // expected in the error
};

const BadCase kBad[] = {
  {"truncated gzip",
   [](const std::string &dir) {
     std::string p = dir + "/title.akas.tsv.gz";
     std::string data = fixture::read_file(p);
     fixture::write_file(p, data.substr(0, data.size() / 2));
   },
   "title.akas.tsv.gz: corrupt or truncated"},
  {"not gzip at all",
   [](const std::string &dir) {
     fixture::write_file(dir + "/title.crew.tsv.gz", "<html>Service unavailable</html>\n");
   },
   "title.crew.tsv.gz: not a gzip file"},
  {"missing file", [](const std::string &dir) { unlink((dir + "/name.basics.tsv.gz").c_str()); },
   "name.basics.tsv.gz: missing"},
  {"columns changed",
   [](const std::string &dir) {
     Files f = fixture::standard();
     f["title.ratings.tsv.gz"][0] = "tconst\tnumVotes\taverageRating";
     fixture::write({{"title.ratings.tsv.gz", f["title.ratings.tsv.gz"]}}, dir);
   },
   "title.ratings.tsv.gz:1: unexpected header"},
};

class BadFile : public testing::TestWithParam<BadCase> {};

// A failed import names the file, keeps the old index working and leaves
// no temporary file behind.
TEST_P(BadFile, FailsAndKeepsTheOldIndex)
{
  TempDir dir;
  std::string db = dir / "imdb.sqlite";
  fixture::write(fixture::standard(), dir.path());
  std::ostringstream log;
  cinetrove::index::import(dir.path(), db, log);
  std::string before = fixture::read_file(db);
  auto files_before = listing(dir.path());

  GetParam().spoil(dir.path());
  try {
    cinetrove::index::import(dir.path(), db, log);
    FAIL() << "import succeeded";
  }
  catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  EXPECT_EQ(fixture::read_file(db), before);
  auto files_after = listing(dir.path());
  if (std::string(GetParam().what) == "missing file")
    files_before.erase(std::find(files_before.begin(), files_before.end(), "name.basics.tsv.gz"));
  EXPECT_EQ(files_after, files_before);
  EXPECT_TRUE(cinetrove::query::Index(db).find("Der Pate"));
}

INSTANTIATE_TEST_SUITE_P(Import, BadFile, testing::ValuesIn(kBad), testsupport::NameBy<&BadCase::what>());

// An interrupted import gives up as a failed one does; the next one also
// clears what a killed import left behind.
TEST(Import, InterruptedKeepsTheOldIndex)
{
  TempDir dir;
  std::string db = dir / "imdb.sqlite";
  fixture::write(fixture::standard(), dir.path());
  std::ostringstream log;
  cinetrove::index::import(dir.path(), db, log);
  std::string before = fixture::read_file(db);
  auto files_before = listing(dir.path());

  volatile std::sig_atomic_t stop = 1;
  cinetrove::index::ImportOptions opt;
  opt.cancel = &stop;
  EXPECT_THROW(cinetrove::index::import(dir.path(), db, log, opt), std::runtime_error);
  EXPECT_EQ(fixture::read_file(db), before);
  EXPECT_EQ(listing(dir.path()), files_before);

  fixture::write_file(db + ".new-999999", "left by a killed import");
  cinetrove::index::import(dir.path(), db, log);
  EXPECT_EQ(listing(dir.path()), files_before);
}

// Lines that cannot be parsed are reported with their place and skipped;
// the rest of the file still counts.
TEST(Import, SkipsMalformedLines)
{
  TempDir dir;
  Files f = fixture::standard();
  auto &akas = f["title.akas.tsv.gz"];
  akas.insert(akas.begin() + 2, "tt9100010\t3\tonly four fields");
  akas.insert(akas.begin() + 4, "xx12\t1\tBad Id\tDE\t\\N\t\\N\t\\N\t0");
  fixture::write(f, dir.path());
  std::ostringstream log;
  auto st = cinetrove::index::import(dir.path(), dir / "imdb.sqlite", log);
  EXPECT_NE(log.str().find("title.akas.tsv.gz:3: malformed line skipped"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("title.akas.tsv.gz:5: malformed line skipped"), std::string::npos) << log.str();
  EXPECT_EQ(st.skipped, 2);
  cinetrove::query::Index idx(dir / "imdb.sqlite");
  auto m = idx.find("Zurück in die Zukunft");  // an aka after the bad lines
  ASSERT_TRUE(m);
  EXPECT_EQ(m->best.id, 9100020u);
}

// The index keeps episodes, adult titles and unreferenced people out, and
// dates itself by its files.
TEST(Import, KeepsWhatAnswersAViewer)
{
  TempDir dir;
  fixture::write(fixture::standard(), dir.path());
  for (const auto &file : fixture::standard()) {
    const std::string &name = file.first;
    struct timespec t[2] = {{1766102400, 0}, {1766102400, 0}};  // 2025-12-19 00:00 UTC
    utimensat(AT_FDCWD, (dir / name).c_str(), t, 0);
  }
  std::ostringstream log;
  auto st = cinetrove::index::import(dir.path(), dir / "imdb.sqlite", log);
  EXPECT_EQ(st.dataset_date, "2025-12-19");
  cinetrove::query::Index idx(dir / "imdb.sqlite");
  EXPECT_FALSE(idx.brief(9100006)) << "episode without a series";
  EXPECT_FALSE(idx.brief(9100190)) << "episode of a series not in the dataset";
  auto ep = idx.details(9100103);
  ASSERT_TRUE(ep && ep->episode_of);
  EXPECT_EQ(ep->episode_of->series, 9100100u);
  EXPECT_EQ(ep->episode_of->title, "Tatort");
  EXPECT_EQ(ep->episode_of->number, 3);
  EXPECT_EQ(ep->directors, std::vector<std::string>{"Petra Lindner"});
  EXPECT_FALSE(idx.brief(9100007)) << "adult title";
  EXPECT_EQ(idx.dataset_date(), "2025-12-19");
  auto d = idx.details(9100020);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->local, "Zurück in die Zukunft");
  EXPECT_EQ(d->directors, std::vector<std::string>{"Robert Zemeckis"});
  ASSERT_EQ(d->cast.size(), 2u);
  EXPECT_EQ(d->cast[1].role, "Dr. Emmett \"Doc\" Brown");  // JSON escapes undone
}

} // namespace
