// test_import.cc: bad dataset files, and what an import leaves behind.
#include "fixture.h"
#include "names.h"

#include "gzlines.h"
#include "importer.h"
#include "query.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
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
  {"line without end",
   [](const std::string &dir) {
     Files f = fixture::standard();
     f["title.crew.tsv.gz"].push_back("tt9100001\t" + std::string(cinetrove::tsv::GzLines::kMaxLine + 1, 'x'));
     fixture::write({{"title.crew.tsv.gz", f["title.crew.tsv.gz"]}}, dir);
   },
   "line too long (over 1048576 bytes)"},
};

// The standard files imported into a fresh folder, and what that left.
struct Imported {
  Imported()
  {
    fixture::write(fixture::standard(), dir.path());
    std::ostringstream log;
    cinetrove::index::import(dir.path(), db, log);
    before = fixture::read_file(db);
    files = listing(dir.path());
  }
  // After an import that gave up: the index is as it was and still answers,
  // and the folder holds FILES_NOW.
  void expect_kept(const std::vector<std::string> &files_now) const
  {
    EXPECT_EQ(fixture::read_file(db), before);
    EXPECT_EQ(listing(dir.path()), files_now);
    EXPECT_TRUE(cinetrove::query::Index(db).find("Der Pate"));
  }
  TempDir dir;
  std::string db = dir / "imdb.sqlite";
  std::string before;             // the index's bytes
  std::vector<std::string> files;  // the folder's names
};

class BadFile : public testing::TestWithParam<BadCase> {};

// A failed import names the file, keeps the old index working and leaves
// no temporary file behind.
TEST_P(BadFile, FailsAndKeepsTheOldIndex)
{
  Imported imp;
  std::ostringstream log;
  GetParam().spoil(imp.dir.path());
  try {
    cinetrove::index::import(imp.dir.path(), imp.db, log);
    FAIL() << "import succeeded";
  }
  catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  std::vector<std::string> files = imp.files;
  if (std::string(GetParam().what) == "missing file")
    files.erase(std::find(files.begin(), files.end(), "name.basics.tsv.gz"));
  imp.expect_kept(files);
}

INSTANTIATE_TEST_SUITE_P(Import, BadFile, testing::ValuesIn(kBad), testsupport::NameBy<&BadCase::what>());

// An interrupted import gives up as a failed one does; the next one also
// clears what a killed import left behind.
TEST(Import, InterruptedKeepsTheOldIndex)
{
  Imported imp;
  std::ostringstream log;
  volatile std::sig_atomic_t stop = 1;
  cinetrove::index::ImportOptions opt;
  opt.cancel = &stop;
  EXPECT_THROW(cinetrove::index::import(imp.dir.path(), imp.db, log, opt), std::runtime_error);
  imp.expect_kept(imp.files);

  fixture::write_file(imp.db + ".new-999999", "left by a killed import");
  cinetrove::index::import(imp.dir.path(), imp.db, log);
  EXPECT_EQ(listing(imp.dir.path()), imp.files);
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

// A line is capped, so a file without newlines cannot take all memory.
TEST(Import, LineBound)
{
  TempDir dir;
  std::string long_line = std::string(200, 'a');
  fixture::write({{"f.tsv.gz", {"short", long_line, "after"}}}, dir.path());
  cinetrove::tsv::GzLines lines(dir / "f.tsv.gz", 100);
  std::string_view l;
  ASSERT_TRUE(lines.next(l));
  EXPECT_EQ(l, "short");
  try {
    lines.next(l);
    FAIL() << "a line over the cap was read";
  }
  catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), dir / "f.tsv.gz:2: line too long (over 100 bytes)");
  }
  // The last line may lack its newline, and is capped as well.
  gzFile gz = gzopen((dir / "g.tsv.gz").c_str(), "wb");
  gzputs(gz, ("one\n" + long_line).c_str());
  gzclose(gz);
  cinetrove::tsv::GzLines last(dir / "g.tsv.gz", 100);
  ASSERT_TRUE(last.next(l));
  EXPECT_THROW(last.next(l), std::runtime_error);
  cinetrove::tsv::GzLines fits(dir / "g.tsv.gz", 200);
  ASSERT_TRUE(fits.next(l) && fits.next(l));
  EXPECT_EQ(l, long_line);
  EXPECT_FALSE(fits.next(l));
}

long max_rss_kb()
{
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// IDs and years outside sane bounds are corrupt lines: skipped, counted and
// reported, while the rest of the import goes on. A huge ID must not size
// the importer's tables, nor a year wrap around.
TEST(Import, IdAndYearBounds)
{
  TempDir dir;
  Files f = fixture::standard();
  auto &basics = f["title.basics.tsv.gz"];
  basics.push_back("tt4294967295\tmovie\tHuge Id\tHuge Id\t0\t2001\t\\N\t90\tDrama");
  basics.push_back("tt9100090\tmovie\tFar Future\tFar Future\t0\t40000\t\\N\t90\tDrama");
  basics.push_back("tt9100091\tmovie\tDeep Past\tDeep Past\t0\t1200\t\\N\t90\tDrama");
  basics.push_back("tt9100092\ttvSeries\tLong Run\tLong Run\t0\t2001\t99999\t30\tDrama");
  f["title.crew.tsv.gz"].push_back("tt999999999\tnm0000001\t\\N");
  f["name.basics.tsv.gz"].push_back("nm4294967295\tNobody\t\\N\t\\N\tactor\t\\N");
  fixture::write(f, dir.path());
  std::ostringstream log;
  long rss = max_rss_kb();
  auto st = cinetrove::index::import(dir.path(), dir / "imdb.sqlite", log);
  EXPECT_LT(max_rss_kb() - rss, 128 * 1024) << "kilobytes more at the peak";
  EXPECT_EQ(st.skipped, 6) << log.str();
  long basics_lines = long(fixture::standard()["title.basics.tsv.gz"].size());
  for (long line = basics_lines + 1; line <= basics_lines + 4; ++line)
    EXPECT_NE(log.str().find("title.basics.tsv.gz:" + std::to_string(line) + ": malformed line skipped"),
              std::string::npos)
        << log.str();
  cinetrove::query::Index idx(dir / "imdb.sqlite");
  EXPECT_FALSE(idx.find("Far Future"));
  EXPECT_FALSE(idx.find("Deep Past"));
  EXPECT_TRUE(idx.find("Der Pate")) << "the rest is imported";
}

// An index built by an older version is refused with the way out, and the
// next import replaces it.
TEST(Import, IndexOfAnOlderVersion)
{
  Imported imp;
  const std::string &db = imp.db;
  std::ostringstream log;
  sqlite3 *h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, "UPDATE meta SET value = '1' WHERE key = 'version'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  try {
    cinetrove::query::Index idx(db);
    FAIL() << "an old index was opened";
  }
  catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), db + ": index of another version (run `cinetrove-imdb update`)");
  }
  cinetrove::index::import(imp.dir.path(), db, log);
  EXPECT_TRUE(cinetrove::query::Index(db).find("Der Pate"));
}

// While one import holds the index's lock, a second one gives up at once
// and touches nothing.
TEST(Import, SecondImportWhileOneRuns)
{
  Imported imp;
  std::ostringstream log;
  {
    cinetrove::fs::FileLock other(cinetrove::index::lock_path(imp.db));
    try {
      cinetrove::index::import(imp.dir.path(), imp.db, log);
      FAIL() << "a second import ran";
    }
    catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), imp.db + ": another import is running");
    }
  }
  imp.expect_kept(imp.files);
  cinetrove::index::import(imp.dir.path(), imp.db, log);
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
