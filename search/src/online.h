// online.h: plot and poster for a matched title from an online service.
#ifndef CINETROVE_ONLINE_H
#define CINETROVE_ONLINE_H

#include <optional>
#include <ostream>
#include <string>

#include "config.h"

namespace cinetrove::online {

struct Extras {
  std::string plot;
  std::string poster_jpeg;  ///< bytes of a verified JPEG (FF D8 FF), empty if none
};

/// Never throws. Without a configured provider returns empty Extras at once;
/// on failure returns what it has and writes one clear line to err (never
/// containing the key/token). Answers are cached under cache_dir, failures
/// briefly, and the whole call is bounded by online_timeout_ms.
Extras fetch(const Config &cfg, const std::string &imdb_id, bool want_poster, std::ostream &err);

/// What fetch() would answer, when the cache settles it without the network
/// (a fresh entry, or a recent failure that is not asked again yet); nullopt
/// when fetch() has to ask. Needs no libcurl, so a program that wants to
/// start fast can try this first and load the network part only on a miss.
std::optional<Extras> cached(const Config &cfg, const std::string &imdb_id, bool want_poster, std::ostream &err);

/// tt followed by digits: the only form that may reach a URL or a file name.
bool valid_imdb_id(const std::string &id);

} // namespace cinetrove::online

#endif
