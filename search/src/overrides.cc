// overrides.cc: reading the corrections file.
#include "overrides.h"

#include "normalize.h"
#include "tsv.h"

#include <fstream>

namespace cinetrove::overrides {

namespace {
std::string_view trim(std::string_view s)
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}
} // namespace

std::optional<Entry> find(const std::string &path, std::string_view title, std::ostream &err)
{
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  std::string want = norm::key(title);
  if (want.empty())
    return std::nullopt;
  std::string line;
  long no = 0;
  while (std::getline(in, line)) {
    ++no;
    std::string_view l = trim(line);
    if (l.empty() || l.front() == '#')
      continue;
    // The last '=' splits, so a title may contain one.
    size_t eq = l.rfind('=');
    std::string_view name = eq == std::string_view::npos ? l : trim(l.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? "" : trim(l.substr(eq + 1));
    uint32_t id = tsv::parse_id(value, 't', 't');
    if (name.empty() || (value != "-" && !id)) {
      err << path << ":" << no << ": expected `EPG title = tt0123456` or `EPG title = -`\n";
      continue;
    }
    if (norm::key(name) == want)
      return Entry{id};
  }
  return std::nullopt;
}

} // namespace cinetrove::overrides
