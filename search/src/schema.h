// schema.h: what the index stores, shared by the importer and the queries.
#ifndef CINETROVE_SCHEMA_H
#define CINETROVE_SCHEMA_H

#include <cstdint>
#include <string_view>

namespace cinetrove::schema {

// Bumped whenever the tables change, so an old index is rebuilt, not misread.
constexpr int kVersion = 2;

constexpr const char *kCreate = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
CREATE TABLE titles(id INTEGER PRIMARY KEY, type INTEGER, title TEXT, original TEXT,
  y1 INTEGER, y2 INTEGER, runtime INTEGER, genres TEXT, rating INTEGER, votes INTEGER);
CREATE TABLE local(id INTEGER PRIMARY KEY, prio INTEGER, title TEXT);
CREATE TABLE crew(id INTEGER PRIMARY KEY, directors TEXT, writers TEXT);
CREATE TABLE cast(title INTEGER, ord INTEGER, name INTEGER, role TEXT,
  PRIMARY KEY(title, ord)) WITHOUT ROWID;
CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE keys(key TEXT, rank INTEGER, title INTEGER, y1 INTEGER, y2 INTEGER,
  PRIMARY KEY(key, rank, title)) WITHOUT ROWID;
CREATE TABLE rkeys(r BLOB PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE words(w TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID;
)SQL";

/// Title types kept in the index; episodes are left out on purpose.
enum Type : int {
  kMovie = 1, kSeries, kMiniSeries, kTvMovie, kTvSpecial, kTvPilot, kShort, kTvShort, kVideo, kVideoGame
};

/// The type code for IMDb's titleType, 0 for a type not kept.
int type_code(std::string_view name);

/// Preference class: films and series 0, specials and pilots 1, shorts and
/// videos 2, games 3. Lower wins.
int type_class(int code);

/// Rows of one key are stored in this order: class, then whether the key is
/// a main title (primary, original, display aka) or a lesser aka, then votes.
inline int64_t rank(int cls, int tier, uint32_t votes)
{
  return (int64_t(cls * 2 + tier) << 32) | int64_t(0xFFFFFFFFu - votes);
}

inline int rank_class(int64_t rank) { return int(rank >> 33); }

/// A key qualifies for the fuzzy stage's reversed index when it is long.
constexpr size_t kFuzzyMinBytes = 10;

/// Words in this many keys or more are common: a two-word title of them
/// is never taken for a near miss ("Dead Nigth" is no "Dead Night").
inline int64_t common_word_keys(int64_t keys) { return keys / 50000 > 3 ? keys / 50000 : 3; }

/// Cast members kept per title.
constexpr int kMaxCast = 6;
/// Directors and writers kept per title.
constexpr int kMaxCrew = 3;

} // namespace cinetrove::schema

#endif
