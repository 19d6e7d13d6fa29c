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
  std::string dataset_date;  ///< YYYY-MM-DD of the titles' data; empty: no index
  std::string ratings_date;  ///< YYYY-MM-DD of the ratings, shown when newer
  std::string lang;          ///< "de" or "en"
  bool choosable = false;    ///< the remote's digits choose on this page: the other matches are numbered
  bool chosen = false;       ///< the title is the viewer's choice
};

/// Another title that matched, and the title it matched under.
struct Alternative {
  query::Details title;
  std::string matched;  ///< empty: the title shown is the one that matched
};

std::string format(const query::Details &d, const std::vector<Alternative> &others, const Page &page);

/// The "Weitere Treffer" block: at most five, each with kind and year; on
/// a CHOOSABLE page numbered from 1, with the hint for the digits (which
/// stands alone where there are none).
std::string alternatives(const std::vector<Alternative> &others, const std::string &lang, bool choosable = false);

/// The page for a programme the viewer said is in no IMDb entry: the
/// broadcaster's text and the candidates to choose again from.
std::string not_in_imdb(const std::vector<Alternative> &others, const Page &page);

/// Why no index can answer.
enum class NoIndex {
  Tonight,   ///< none yet: the nightly update builds it
  Building,  ///< an update holds the index lock right now
  Damaged,   ///< it does not open or read, or is of another version
};

/// The page when no index can answer, in words for a viewer; the
/// broadcaster's text stays.
std::string no_index(const Page &page, NoIndex why);

/// The page when MPlayer plays a file whose title matches nothing.
std::string mplayer_unknown(const std::string &file, const Page &page);

/// The last line of every page: ID 0 for a page without a match, PAGE's
/// dates (none for a page without an index) and label language.
std::string marker(uint32_t id, const Page &page);

/// "tt0133093".
std::string imdb_id(uint32_t id);

} // namespace cinetrove::answer

#endif
