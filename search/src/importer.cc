// importer.cc: an import as a whole: one at a time per index, built in a
// temporary file that replaces the index only when complete and on disk.
#include "importer.h"

#include "builder.h"
#include "db.h"
#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace cinetrove::index {

const char *const kDatasetFiles[7] = {
  "title.ratings.tsv.gz", "title.episode.tsv.gz", "title.basics.tsv.gz",     "title.crew.tsv.gz",
  "title.akas.tsv.gz",    "title.principals.tsv.gz", "name.basics.tsv.gz",
};

namespace {

// Work files are named after the index, so one folder can hold several.
std::string temp_prefix(const std::string &db_path)
{
  return db_path.substr(db_path.rfind('/') + 1) + ".new-";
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

ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err, const ImportOptions &opt)
{
  std::optional<IndexLock> lock;
  if (!opt.locked)
    lock.emplace(db_path);

  // SQLite writes the temporary by name; it replaces the index only once
  // complete and on disk, so neither a failed import nor a power cut
  // leaves a half index in its place.
  fs::AtomicOptions aopt;
  aopt.mode = 0644;
  aopt.durable = true;
  aopt.temp_prefix = temp_prefix(db_path);
  fs::AtomicFile tmp(db_path, aopt);
  ImportStats stats;
  {
    Db db(tmp.temp_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
            "PRAGMA cache_size = -262144; PRAGMA temp_store = FILE;");
    stats = build(dir, db, err, opt);
  }
  tmp.commit();
  return stats;
}

} // namespace cinetrove::index
