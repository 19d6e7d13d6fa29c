// schema.cc: title types.
#include "schema.h"

namespace cinetrove::schema {

namespace {
struct TypeRow {
  std::string_view name;
  int code;
  int cls;
};
// Both lookups below scan this table, so a type's name, code and class stay together in one row.
constexpr TypeRow kTypes[] = {
  {"movie", kMovie, 0},        {"tvSeries", kSeries, 0},    {"tvMiniSeries", kMiniSeries, 0},
  {"tvMovie", kTvMovie, 0},    {"tvSpecial", kTvSpecial, 1}, {"tvPilot", kTvPilot, 1},
  {"short", kShort, 2},        {"tvShort", kTvShort, 2},    {"video", kVideo, 2},
  {"videoGame", kVideoGame, 3}, {"tvEpisode", kEpisode, kEpisodeClass},
};
} // namespace

int type_code(std::string_view name)
{
  for (const TypeRow &t : kTypes)
    if (t.name == name)
      return t.code;
  // Type codes start at 1, so 0 cannot be mistaken for one.
  return 0;
}

int type_class(int code)
{
  for (const TypeRow &t : kTypes)
    if (t.code == code)
      return t.cls;
  // An unknown code shares the games' class, behind films, series and shorts.
  return 3;
}

bool generic_episode_key(std::string_view key)
{
  size_t sp = key.find(' ');
  std::string_view first = key.substr(0, sp);
  if (first != "episode" && first != "folge" && first != "episodio" && first != "part" &&
      first != "teil" && first != "chapter")
    return false;
  // The bare word passes, and so does a digit anywhere in the key: "folge" and "folge 12" do,
  // "part of me" does not.
  return sp == std::string_view::npos || key.find_first_of("0123456789") != std::string_view::npos;
}

} // namespace cinetrove::schema
