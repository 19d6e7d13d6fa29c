// builder.h: filling a fresh index from the dataset files, one short pass
// per file. importer.cc wraps it in the lock and the atomic rename.
#ifndef CINETROVE_BUILDER_H
#define CINETROVE_BUILDER_H

#include "db.h"
#include "importer.h"

#include <ostream>
#include <string>

namespace cinetrove::index {

/// Creates the tables in DB (empty) and fills them from the files in DIR.
/// Throws std::runtime_error naming the file (and line) at fault.
ImportStats build(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt);

/// Sets the ratings and votes of DB's titles from DIR's title.ratings.tsv.gz
/// and dates them; every other table stays as it was.
RefreshStats refresh(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt);

} // namespace cinetrove::index

#endif
