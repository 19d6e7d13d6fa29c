// overrides.cc: reading the corrections file.
#include "overrides.h"

#include "fsutil.h"
#include "normalize.h"
#include "tsv.h"

namespace cinetrove::overrides {

namespace {

// Far more corrections than anyone writes by hand.
constexpr size_t kMaxBytes = 4 << 20;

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
  std::string want = norm::key(title);
  if (want.empty())
    return std::nullopt;
  std::optional<std::string> text;
  try {
    text = fs::read_file(path, fs::Role::Admin, kMaxBytes);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "; no corrections used\n";
  }
  if (!text)
    return std::nullopt;
  std::string_view rest = *text;
  long no = 0;
  while (!rest.empty()) {
    std::string_view l = trim(fs::take_line(rest));
    ++no;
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
