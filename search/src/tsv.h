// tsv.h: the fields of IMDb's tab-separated dataset files.
#ifndef CINETROVE_TSV_H
#define CINETROVE_TSV_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cinetrove::tsv {

/// Splits LINE at tabs into exactly N fields; false when the count differs.
bool split(std::string_view line, std::string_view *fields, size_t n);

/// "\N" is IMDb's null.
inline bool is_null(std::string_view f) { return f == "\\N"; }

/// IMDb's IDs have seven or eight digits; a larger number is corrupt data,
/// which must not size the importer's tables.
constexpr uint32_t kMaxId = 99999999;

/// The number in an ID such as "tt0133093" or "nm0000206" with the given
/// two-letter prefix; 0 when malformed or above kMaxId.
uint32_t parse_id(std::string_view f, char p0, char p1);

/// A non-negative decimal; -1 for null or malformed.
long parse_int(std::string_view f);

/// Years a title may have; anything else is corrupt data.
constexpr long kMinYear = 1800, kMaxYear = 2200;

/// A year: 0 for null, -1 when malformed or outside kMinYear..kMaxYear.
long parse_year(std::string_view f);

/// averageRating as tenths ("7.3" -> 73); -1 when malformed.
int parse_rating10(std::string_view f);

/// The first MAX IDs of a comma list ("nm0000001,nm0000002"); malformed
/// entries are left out.
std::vector<uint32_t> parse_ids(std::string_view f, char p0, char p1, size_t max);

/// A JSON list of strings (["Neo"], ["Self","Himself"]) joined with " / ".
std::string roles(std::string_view f);

/// Whether TOK is one of the entries of LIST; IMDb joins several types or
/// attributes with \x02, and commas are seen too.
bool has_token(std::string_view list, std::string_view tok);

} // namespace cinetrove::tsv

#endif
