// importer.cc: an import as a whole: one at a time per index, built in a
// temporary file that replaces the index only when complete and on disk.
#include "importer.h"

#include "builder.h"
#include "db.h"
#include "fsutil.h"

#include <sys/file.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cinetrove::index {

const char *const kDatasetFiles[7] = {
  "title.ratings.tsv.gz", "title.episode.tsv.gz", "title.basics.tsv.gz",     "title.crew.tsv.gz",
  "title.akas.tsv.gz",    "title.principals.tsv.gz", "name.basics.tsv.gz",
};

ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err, const ImportOptions &opt)
{
  // One import at a time per index; lookups never take this lock.
  std::string lock_path = db_path + ".lock";
  fs::UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock)
    throw std::runtime_error(lock_path + ": " + std::strerror(errno));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error(db_path + ": another import is running");

  // Holding the lock, any other work file is a killed import's leftover.
  size_t slash = db_path.rfind('/');
  std::string db_dir = slash == std::string::npos ? "." : db_path.substr(0, slash + 1);
  std::string prefix = db_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
  if (DIR *d = opendir(db_dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
  }

  // SQLite writes the temporary by name; it replaces the index only once
  // complete and on disk, so neither a failed import nor a power cut
  // leaves a half index in its place.
  fs::AtomicOptions aopt;
  aopt.mode = 0644;
  aopt.durable = true;
  aopt.temp_prefix = prefix;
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
