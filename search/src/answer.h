// answer.h: the answer text as the OSD page shows it.
//
// Every page ends with one marker line, "IMDb: ttN · Daten vom D" (English
// "data of"), "IMDb · Daten vom D" without a match, "IMDb · keine Daten"
// without an index: the plugin knows its own answers by that line.
#ifndef CINETROVE_ANSWER_H
#define CINETROVE_ANSWER_H

#include "query.h"

#include <string>
#include <vector>

namespace cinetrove::answer {

/// What a page shows besides the title's own data.
struct Page {
  std::string event_title;   ///< the EPG title; empty: the title line always shows (MPlayer)
  std::string plot;          ///< the online plot, if any
  std::string broadcaster;   ///< the broadcaster's text, shown when there is no plot
  std::string dataset_date;  ///< YYYY-MM-DD; empty: no index
  std::string lang;          ///< "de" or "en"
};

/// Another title that matched, and the title it matched under.
struct Alternative {
  query::Details title;
  std::string matched;  ///< empty: the title shown is the one that matched
};

std::string format(const query::Details &d, const std::vector<Alternative> &others, const Page &page);

/// The "Weitere Treffer" block: at most five, each with kind and year.
std::string alternatives(const std::vector<Alternative> &others, const std::string &lang);

/// The page when there is no index yet; the broadcaster's text stays.
std::string no_index(const Page &page);

/// The page when MPlayer plays a file whose title matches nothing.
std::string mplayer_unknown(const std::string &file, const Page &page);

/// The last line of every page: ID 0 for a page without a match, an empty
/// DATASET_DATE for one without an index.
std::string marker(uint32_t id, const std::string &dataset_date, const std::string &lang);

/// "tt0133093".
std::string imdb_id(uint32_t id);

} // namespace cinetrove::answer

#endif
