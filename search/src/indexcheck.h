// indexcheck.h: whether an index can be kept or must be rebuilt.
#ifndef CINETROVE_INDEXCHECK_H
#define CINETROVE_INDEXCHECK_H

#include <string>

namespace cinetrove::index {

/// Why the index at DB_PATH cannot serve lookups ("missing", "of version 1,
/// this program needs 2", "damaged: ..."), or "" when it is of this
/// program's version, opens and reads. Cheap: the version, the file's
/// length against SQLite's page count, and a row of each table.
std::string check(const std::string &db_path);

} // namespace cinetrove::index

#endif
