// update.h: fetching the current dataset files and importing them.
#ifndef CINETROVE_UPDATE_H
#define CINETROVE_UPDATE_H

#include "config.h"
#include "importer.h"

#include <ostream>

namespace cinetrove::update {

/// Downloads the dataset files from `dataset_url` into `dataset_dir`,
/// asking only for files newer than the copies there, and rebuilds the
/// index at `database` when one changed or there is no index. Throws
/// std::runtime_error.
void run(const Config &cfg, std::ostream &err, const index::ImportOptions &opt);

} // namespace cinetrove::update

#endif
