// schema.cc: title types.
#include "schema.h"

namespace cinetrove::schema {

namespace {
struct TypeRow {
  std::string_view name;
  int code;
  int cls;
};
constexpr TypeRow kTypes[] = {
  {"movie", kMovie, 0},        {"tvSeries", kSeries, 0},    {"tvMiniSeries", kMiniSeries, 0},
  {"tvMovie", kTvMovie, 0},    {"tvSpecial", kTvSpecial, 1}, {"tvPilot", kTvPilot, 1},
  {"short", kShort, 2},        {"tvShort", kTvShort, 2},    {"video", kVideo, 2},
  {"videoGame", kVideoGame, 3},
};
} // namespace

int type_code(std::string_view name)
{
  for (const TypeRow &t : kTypes)
    if (t.name == name)
      return t.code;
  return 0;
}

int type_class(int code)
{
  for (const TypeRow &t : kTypes)
    if (t.code == code)
      return t.cls;
  return 3;
}

} // namespace cinetrove::schema
