// normalize.h: folding titles into match keys.
//
// A key is the title case-folded, decomposed and stripped of marks by
// utf8proc, with punctuation turned into single blanks, apostrophes dropped,
// roman sequel numerals written as digits and "Teil 2"/"Part 2" as "2".
#ifndef CINETROVE_NORMALIZE_H
#define CINETROVE_NORMALIZE_H

#include <string>
#include <string_view>
#include <vector>

namespace cinetrove::norm {

/// How an umlaut folds: "ü" to "u" (Strip) or to "ue" (Spell), so that
/// "Zurück", "Zuruck" and "Zurueck" all meet one of a title's keys.
enum class Umlaut { Strip, Spell };

std::string key(std::string_view title, Umlaut mode = Umlaut::Strip);

/// The distinct keys of a title: one, or two when it has umlauts.
std::vector<std::string> keys(std::string_view title);

/// The blank-separated words of a key.
std::vector<std::string_view> words(std::string_view key);

struct YearHint {
  std::string title;     ///< the title without the year
  int year = 0;          ///< 0: none
  bool bracketed = false; ///< "(2018)" rather than a bare trailing "2018"
};

/// Splits a trailing release year off a raw title: "Halloween (2018)".
YearHint split_year(std::string_view title);

/// Code points of a UTF-8 string (invalid bytes are skipped).
std::u32string codepoints(std::string_view s);

/// Text from outside (an online service) made fit to show: control
/// characters other than newline and tab (NUL, ESC, DEL, the C1 range) are
/// dropped, and so are bytes that are not UTF-8.
std::string shown_text(std::string_view s);

} // namespace cinetrove::norm

#endif
