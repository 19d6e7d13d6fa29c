// answer.h: the answer text as the OSD page shows it.
#ifndef CINETROVE_ANSWER_H
#define CINETROVE_ANSWER_H

#include "query.h"

#include <string>
#include <vector>

namespace cinetrove::answer {

/// LANG is "de" or "en". OTHERS are the other titles that matched; PLOT
/// may be empty; DATASET_DATE is YYYY-MM-DD.
std::string format(const query::Details &d, const std::vector<query::Details> &others, const std::string &plot,
                   const std::string &dataset_date, const std::string &lang);

/// The page when there is no index yet.
std::string no_index(const std::string &lang);

/// The page when MPlayer plays a file whose title matches nothing.
std::string mplayer_unknown(const std::string &file, const std::string &lang);

/// "tt0133093".
std::string imdb_id(uint32_t id);

} // namespace cinetrove::answer

#endif
