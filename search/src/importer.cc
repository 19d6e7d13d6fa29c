// importer.cc: an import as a whole: one at a time per index, built in a
// temporary file that replaces the index only when complete and on disk;
// and the ratings-only refresh, made the same way on a copy of the index.
#include "importer.h"

#include "builder.h"
#include "db.h"
#include "fsutil.h"

#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace cinetrove::index {

const Dataset kDatasets[7] = {
  {"title.ratings.tsv.gz", "tconst\taverageRating\tnumVotes"},
  {"title.episode.tsv.gz", "tconst\tparentTconst\tseasonNumber\tepisodeNumber"},
  {"title.basics.tsv.gz",
   "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres"},
  {"title.crew.tsv.gz", "tconst\tdirectors\twriters"},
  {"title.akas.tsv.gz", "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle"},
  {"title.principals.tsv.gz", "tconst\tordering\tnconst\tcategory\tjob\tcharacters"},
  {"name.basics.tsv.gz", "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles"},
};

const char *dataset_header(std::string_view name)
{
  for (const Dataset &d : kDatasets)
    if (name == d.name)
      return d.header;
  return nullptr;
}

namespace {

// The build writes its own temporary file: no journal, no syncing until
// the end. The page cache (which also bounds the key sort's memory) is
// 64 MiB: at IMDb's full size that keeps the whole import near 200 MB,
// where 256 MiB made it 580 MB for a few seconds' gain, too much beside
// VDR on a 1 GB box.
const char kBuildPragmas[] = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                             "PRAGMA cache_size = -65536; PRAGMA temp_store = FILE;";

std::string temp_prefix(const std::string &db_path)
{
  size_t slash = db_path.rfind('/');
  return db_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
}

} // namespace

fs::FileLock IndexLock::take(const std::string &db_path)
{
  try {
    return fs::FileLock(lock_path(db_path));
  }
  catch (const fs::Error &e) {
    if (e.code() == EWOULDBLOCK)
      throw std::runtime_error(db_path + ": another import is running");
    throw;
  }
}

IndexLock::IndexLock(const std::string &db_path) : lock_(take(db_path))
{
  std::string db_dir = fs::dir_of(db_path);
  std::string prefix = temp_prefix(db_path);
  if (DIR *d = opendir(db_dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
  }
}

namespace {

// SQLite writes the temporary by name; it replaces the index only once
// complete and on disk, so neither a failed import nor a power cut leaves a
// half index in its place.
fs::AtomicOptions temp_options(const std::string &db_path)
{
  fs::AtomicOptions aopt;
  aopt.mode = 0644;
  aopt.durable = true;
  aopt.temp_prefix = temp_prefix(db_path);
  return aopt;
}

// Copies the index into the new file's descriptor, in the kernel where it can.
void copy_file(const std::string &from, int to, progress::Reporter *report)
{
  fs::UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in || fstat(in.get(), &st) != 0)
    throw std::runtime_error(from + ": " + std::strerror(errno));
  progress::Step step(report, from.substr(from.rfind('/') + 1), "copy", progress::Step::Bytes, uint64_t(st.st_size));
  uint64_t done = 0;
  while (done < uint64_t(st.st_size)) {
    ssize_t n = copy_file_range(in.get(), nullptr, to, nullptr, size_t(1) << 26, 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      char buf[1 << 16];
      n = read(in.get(), buf, sizeof buf);
      if (n > 0)
        fs::write_all(to, std::string_view(buf, size_t(n)), from);
    }
    if (n < 0)
      throw std::runtime_error(from + ": cannot copy: " + std::strerror(errno));
    if (n == 0)
      throw std::runtime_error(from + ": changed while it was copied");
    done += uint64_t(n);
    step.advance(done);
  }
  step.finish();
}

} // namespace

ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err, const ImportOptions &opt)
{
  std::optional<IndexLock> lock;
  if (!opt.locked)
    lock.emplace(db_path);
  fs::AtomicFile tmp(db_path, temp_options(db_path));
  ImportStats stats;
  {
    Db db(tmp.temp_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(kBuildPragmas);
    stats = build(dir, db, err, opt);
  }
  tmp.commit();
  return stats;
}

RefreshStats refresh_ratings(const std::string &dir, const std::string &db_path, std::ostream &err,
                             const ImportOptions &opt)
{
  std::optional<IndexLock> lock;
  if (!opt.locked)
    lock.emplace(db_path);
  fs::AtomicFile tmp(db_path, temp_options(db_path));
  copy_file(db_path, tmp.fd(), opt.report);
  RefreshStats stats;
  {
    Db db(tmp.temp_path(), SQLITE_OPEN_READWRITE);
    db.exec(kBuildPragmas);
    stats = refresh(dir, db, err, opt);
  }
  tmp.commit();
  return stats;
}

} // namespace cinetrove::index
