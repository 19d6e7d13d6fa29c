// tsv.cc: the fields of the dataset files.
#include "tsv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace cinetrove::tsv {

// Succeeds only when LINE holds exactly N fields; a failed call may already have written some of
// them. The views point into LINE's buffer, which must outlive them.
bool split(std::string_view line, std::string_view *fields, size_t n)
{
  size_t i = 0;
  const char *p = line.data();
  const char *e = p + line.size();
  while (i < n) {
    const char *t = static_cast<const char *>(std::memchr(p, '\t', size_t(e - p)));
    if (!t) {
      fields[i++] = std::string_view(p, size_t(e - p));
      return i == n;
    }
    if (i == n - 1)
      return false;
    fields[i++] = std::string_view(p, size_t(t - p));
    p = t + 1;
  }
  return false;
}

uint32_t parse_id(std::string_view f, char p0, char p1)
{
  if (f.size() < 3 || f.size() > 12 || f[0] != p0 || f[1] != p1)
    return 0;
  uint64_t v = 0;
  for (size_t i = 2; i < f.size(); ++i) {
    // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides.
    unsigned d = unsigned(f[i]) - '0';
    if (d > 9)
      return 0;
    v = v * 10 + d;
  }
  // Twelve characters leave ten digits, which can exceed 32 bits, so the limit is checked before
  // narrowing.
  return v > kMaxId ? 0 : uint32_t(v);
}

long parse_int(std::string_view f)
{
  // Nine digits fit even a 32-bit long; a sign is rejected, which leaves -1 free to mean failure.
  if (f.empty() || f.size() > 9)
    return -1;
  long v = 0;
  for (char c : f) {
    unsigned d = unsigned(c) - '0';
    if (d > 9)
      return -1;
    v = v * 10 + long(d);
  }
  return v;
}

// A null field gives 0, a malformed or out-of-range year -1, so callers can tell them apart.
long parse_year(std::string_view f)
{
  if (is_null(f))
    return 0;
  long y = parse_int(f);
  return y < kMinYear || y > kMaxYear ? -1 : y;
}

int parse_rating10(std::string_view a)
{
  if (a.size() < 1 || a.size() > 4)
    return -1;
  int r10 = 0, digits = 0;
  bool dot = false;
  for (char c : a) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9')
      return -1;
    // Digits past the first decimal are checked but dropped: "7.38" gives 73. A plain "7" is
    // scaled to 70 at the end.
    if (!dot || digits == 0) {
      r10 = r10 * 10 + (c - '0');
      if (dot)
        ++digits;
    }
  }
  return dot ? r10 : r10 * 10;
}

std::vector<uint32_t> parse_ids(std::string_view f, char p0, char p1, size_t max)
{
  std::vector<uint32_t> ids;
  if (is_null(f))
    return ids;
  while (!f.empty() && ids.size() < max) {
    size_t c = f.find(',');
    // Malformed ids are skipped and do not count towards MAX.
    if (uint32_t id = parse_id(f.substr(0, c), p0, p1))
      ids.push_back(id);
    if (c == std::string_view::npos)
      break;
    f.remove_prefix(c + 1);
  }
  return ids;
}

std::string roles(std::string_view f)
{
  if (tsv::is_null(f) || f.size() < 4)
    return {};
  // Without a backslash no quote can be escaped, so each one delimits a string: ["A","B"] becomes
  // "A / B".
  if (f.find('\\') == std::string_view::npos) {
    // Plain lists need no JSON parser: split at the quotes.
    if (f.front() != '[' || f.back() != ']')
      return {};
    std::string out;
    size_t i = 1;
    while (i < f.size() && f[i] == '"') {
      size_t e = f.find('"', i + 1);
      if (e == std::string_view::npos)
        return {};
      if (!out.empty())
        out += " / ";
      out.append(f.substr(i + 1, e - i - 1));
      i = e + 1;
      if (i < f.size() && f[i] == ',')
        ++i;
    }
    return out;
  }
  std::string out;
  // With exceptions off, bad JSON yields a discarded value, which fails the array test.
  nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (!j.is_array())
    return {};
  for (const auto &e : j)
    if (e.is_string()) {
      if (!out.empty())
        out += " / ";
      out += e.get<std::string>();
    }
  return out;
}

// Compares whole tokens, so "ab" is not found in "abc,d"; a comma or a byte of value 2 separates
// them.
bool has_token(std::string_view list, std::string_view tok)
{
  while (!list.empty()) {
    size_t c = list.find_first_of(",\x02");
    if (list.substr(0, c) == tok)
      return true;
    if (c == std::string_view::npos)
      break;
    list.remove_prefix(c + 1);
  }
  return false;
}

} // namespace cinetrove::tsv
