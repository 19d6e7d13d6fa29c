// importer.h: building the SQLite index from IMDb's dataset files.
#ifndef CINETROVE_IMPORTER_H
#define CINETROVE_IMPORTER_H

#include <csignal>
#include <ctime>
#include <ostream>
#include <string>

namespace cinetrove::index {

/// The files an import reads, in the order it reads them.
extern const char *const kDatasetFiles[7];

struct ImportOptions {
  bool progress = false;                              ///< draw a progress bar on err
  const volatile std::sig_atomic_t *cancel = nullptr; ///< set by a signal handler to stop
};

struct ImportStats {
  long titles = 0, episodes = 0, keys = 0, cast = 0, names = 0, skipped = 0;
  std::string dataset_date;
};

/// Builds DB_PATH from the files in DIR. Works in a temporary file next to
/// DB_PATH that replaces it only when complete, so a failed or cancelled
/// import leaves the old index in place. Throws std::runtime_error with a
/// message naming the file (and line) at fault.
ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err,
                   const ImportOptions &opt = {});

} // namespace cinetrove::index

#endif
