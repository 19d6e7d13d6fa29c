// importer.h: building the SQLite index from IMDb's dataset files.
#ifndef CINETROVE_IMPORTER_H
#define CINETROVE_IMPORTER_H

#include "fsutil.h"
#include "progress.h"

#include <csignal>
#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

namespace cinetrove::index {

/// A dataset file an import reads and the header line it must start with.
struct Dataset {
  const char *name;
  const char *header;
};

/// The files an import reads, in the order it reads them.
extern const Dataset kDatasets[7];
/// The one that changes daily and can be refreshed on its own.
constexpr const char *kRatingsFile = "title.ratings.tsv.gz";

/// The header line of the dataset file NAME; nullptr for another name.
const char *dataset_header(std::string_view name);

struct ImportOptions {
  progress::Reporter *report = nullptr;               ///< where phases are shown, if anywhere
  const volatile std::sig_atomic_t *cancel = nullptr; ///< set by a signal handler to stop
  bool locked = false;                                ///< the caller holds the IndexLock already
};

/// What an administrator runs to build the index now: as VDR's user, the
/// way the nightly timer runs it.
constexpr const char *kUpdateCommand = "runuser -u vdr -- cinetrove-imdb update";

/// The file whose lock says that an import or an update of DB_PATH runs.
inline std::string lock_path(const std::string &db_path)
{
  return db_path + ".lock";
}

/// One import or update at a time per index: held for the object's life.
/// Holding it, any work file beside the index is a killed import's leftover
/// and goes. Throws std::runtime_error "DB_PATH: another import is running".
class IndexLock {
public:
  explicit IndexLock(const std::string &db_path);

private:
  static fs::FileLock take(const std::string &db_path);
  fs::FileLock lock_;
};

struct ImportStats {
  long titles = 0, episodes = 0, keys = 0, cast = 0, names = 0, skipped = 0;
  std::string dataset_date;  ///< of the title files (the oldest of them)
  std::string ratings_date;  ///< of the ratings file
};

/// Builds DB_PATH from the files in DIR. Works in a temporary file next to
/// DB_PATH that replaces it only when complete, so a failed or cancelled
/// import leaves the old index in place. Throws std::runtime_error with a
/// message naming the file (and line) at fault.
ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err,
                   const ImportOptions &opt = {});

struct RefreshStats {
  long changed = 0;  ///< titles whose rating or votes changed
  std::string ratings_date;
};

/// Writes a copy of the index at DB_PATH with the ratings and votes of
/// DIR's title.ratings.tsv.gz, every other table as it was, and puts it in
/// place as import() does. Throws std::runtime_error.
RefreshStats refresh_ratings(const std::string &dir, const std::string &db_path, std::ostream &err,
                             const ImportOptions &opt = {});

} // namespace cinetrove::index

#endif
