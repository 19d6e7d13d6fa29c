// overrides.h: the user's corrections for titles that matching gets wrong,
// in the line form shared by the overrides file and the remote's choices.
//
// One correction a line, `#` starts a comment:
//   EPG title = tt0123456            this title, whatever the context
//   EPG title = -                    "never look this up" / "not in IMDb"
//   "EPG title" = tt0123456          the same, quoted
//   "EPG title" (1962) = tt0123456   only where the EPG gives the year 1962
//   "EPG title" / "Short text" = -   only for the broadcast with that short text
// In quotes, \" and \\ stand for " and \, so a title may hold any of
// `:-()/=`. Titles and short texts compare as match keys, so case and
// punctuation do not matter.
#ifndef CINETROVE_OVERRIDES_H
#define CINETROVE_OVERRIDES_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cinetrove::overrides {

struct Entry {
  uint32_t id = 0;  ///< 0: never look this title up
};

/// What a correction applies to, as written.
struct Subject {
  std::string title;
  int year = 0;           ///< 0: any year
  std::string shorttext;  ///< empty: any short text
};

/// A Subject folded for comparing.
struct Key {
  std::string title, shorttext;
  int year = 0;
  bool operator==(const Key &o) const { return title == o.title && year == o.year && shorttext == o.shorttext; }
};

Key key_of(const Subject &s);

/// One correction read from a file.
struct Line {
  Subject subject;
  Key key;
  uint32_t id = 0;
  long number = 0;  ///< its line in the file
};

/// The written form of SUBJECT = ID: quoted, so it reads back unchanged.
std::string format_line(const Subject &subject, uint32_t id);

/// Reads LINE: nullopt for a blank or comment line; throws
/// std::invalid_argument for one that is not a correction.
std::optional<Line> parse_line(std::string_view line);

/// The corrections in TEXT (from PATH); a bad line is reported to ERR with
/// its number and skipped.
std::vector<Line> parse(std::string_view text, const std::string &path, std::ostream &err);

/// The corrections in the file at PATH: none when it is missing; a file that
/// cannot be read is reported to ERR. OWN: the engine's own file, whose link
/// is refused.
std::vector<Line> load(const std::string &path, bool own, std::ostream &err);

/// The keys a lookup tries, most specific first: title and short text,
/// title and year, the title alone.
std::vector<Key> tries(std::string_view title, std::string_view shorttext, int year);

/// The first correction for the first of TRIES that has one.
const Line *find(const std::vector<Line> &lines, const std::vector<Key> &tries);

/// The correction for TITLE alone in the file at PATH, if any.
std::optional<Entry> find(const std::string &path, std::string_view title, std::ostream &err);

} // namespace cinetrove::overrides

#endif
