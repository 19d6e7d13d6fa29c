// update.h: the nightly update: fetching the dataset files that changed
// and bringing the index up to date with them.
#ifndef CINETROVE_UPDATE_H
#define CINETROVE_UPDATE_H

#include "config.h"
#include "importer.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace cinetrove::update {

struct Options {
  bool full = false;  ///< check every file now, not only the ratings
  index::ImportOptions import;
  /// Free bytes in a folder; tests stand in for statvfs.
  std::function<uint64_t(const std::string &dir)> free_space;
};

/// Asks `dataset_url` for the ratings every run and for the other files
/// every `full_every_days` days (or with Options::full), only for what is
/// newer than the copies in `dataset_dir`. Every new file is checked before
/// it is used; when one fails nothing changes. Then the index is rebuilt
/// (title files changed, or the index is old or damaged), refreshed (only
/// the ratings changed) or kept. Throws std::runtime_error with one line
/// naming the file, the URL and the reason.
void run(const Config &cfg, std::ostream &err, const Options &opt);

} // namespace cinetrove::update

#endif
