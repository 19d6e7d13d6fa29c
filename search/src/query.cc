// query.cc: matching an EPG title against the index.
#include "query.h"

#include "normalize.h"
#include "schema.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cinetrove::query {

namespace {

std::string uri_for(const std::string &path)
{
  // The index is never changed in place (an import renames a new file over
  // it), so SQLite may skip its locking: immutable.
  std::string u = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      u += buf;
    }
    else
      u += char(c);
  }
  return u + "?immutable=1";
}

const std::string &checked(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw MissingIndex(path + ": no index (run `cinetrove-imdb update`)");
  return path;
}

bool all_digits(std::string_view w)
{
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::vector<std::string_view> numbers(const std::vector<std::string_view> &ws)
{
  std::vector<std::string_view> n;
  for (auto w : ws)
    if (all_digits(w))
      n.push_back(w);
  std::sort(n.begin(), n.end());
  return n;
}

bool starts_with(std::string_view s, std::string_view p)
{
  return s.substr(0, p.size()) == p;
}

void merge(std::vector<Candidate> &into, Stmt &st)
{
  while (st.step()) {
    Candidate c{uint32_t(st.int64(0)), st.int64(1), int(st.int64(2)), int(st.int64(3))};
    auto it = std::find_if(into.begin(), into.end(), [&](const Candidate &o) { return o.id == c.id; });
    if (it == into.end())
      into.push_back(c);
    else if (c.rank < it->rank)
      *it = c;
  }
  st.reset();
}

// A whole decimal number; false for anything else, so a damaged index
// gives no answer rather than an exception from deep inside.
bool parse_number(std::string_view s, int64_t &out)
{
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// "1,2,3" -> 1, 2, 3; an entry that is not a number is left out.
std::vector<int64_t> split_ids(std::string_view list)
{
  std::vector<int64_t> r;
  while (!list.empty()) {
    size_t c = list.find(',');
    int64_t id = 0;
    if (parse_number(list.substr(0, c), id))
      r.push_back(id);
    if (c == std::string_view::npos)
      break;
    list.remove_prefix(c + 1);
  }
  return r;
}

} // namespace

Index::Index(const std::string &path)
    : db_(uri_for(checked(path)), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX),
      by_key_(db_, "SELECT title, rank, y1, y2 FROM keys WHERE key = ?1 ORDER BY rank LIMIT 12"),
      by_key_year_(db_, "SELECT title, rank, y1, y2 FROM keys WHERE key = ?1 AND y1 <= ?2 + 1 AND y2 >= ?2 - 1 "
                        "ORDER BY rank LIMIT 12"),
      prefix_(db_, "SELECT DISTINCT key FROM keys WHERE key >= ?1 AND key < ?2 LIMIT 100"),
      suffix_(db_, "SELECT r FROM rkeys WHERE r >= ?1 AND r < ?2 LIMIT 100"),
      word_(db_, "SELECT n FROM words WHERE w = ?1"),
      title_(db_, "SELECT type, title, original, y1, y2, runtime, genres, rating, votes FROM titles WHERE id = ?1"),
      local_(db_, "SELECT title FROM local WHERE id = ?1"),
      crew_(db_, "SELECT directors, writers FROM crew WHERE id = ?1"),
      cast_(db_, "SELECT n.name, c.role FROM cast c JOIN names n ON n.id = c.name WHERE c.title = ?1 "
                 "ORDER BY c.ord LIMIT ?2"),
      name_(db_, "SELECT name FROM names WHERE id = ?1")
{
  Stmt v(db_, "SELECT value FROM meta WHERE key = 'version'");
  if (!v.step() || v.text(0) != std::to_string(schema::kVersion))
    throw std::runtime_error(path + ": index of another version (run `cinetrove-imdb update`)");
  Stmt k(db_, "SELECT value FROM meta WHERE key = 'keys'");
  int64_t keys = 0;
  if (k.step() && parse_number(k.text(0), keys))
    common_ = size_t(schema::common_word_keys(keys));
}

std::vector<Candidate> Index::exact(const std::vector<std::string> &keys, int year)
{
  std::vector<Candidate> c;
  for (const auto &k : keys) {
    if (year) {
      by_key_year_.bind(1, k).bind(2, int64_t(year));
      merge(c, by_key_year_);
    }
    else {
      by_key_.bind(1, k);
      merge(c, by_key_);
    }
  }
  // A title from the very year beats its neighbours; then the stored order.
  std::stable_sort(c.begin(), c.end(), [year](const Candidate &a, const Candidate &b) {
    if (year) {
      bool ia = a.y1 <= year && year <= a.y2, ib = b.y1 <= year && year <= b.y2;
      if (ia != ib)
        return ia;
    }
    return a.rank < b.rank;
  });
  return c;
}

size_t Index::word_keys(std::string_view w)
{
  word_.bind(1, w);
  size_t n = word_.step() ? size_t(word_.int64(0)) : 0;
  word_.reset();
  return n;
}

std::optional<Match> Index::find(std::string_view title)
{
  std::vector<std::string> full = norm::keys(title);
  if (full.empty())
    return std::nullopt;
  norm::YearHint hint = norm::split_year(title);
  std::vector<std::string> bare = hint.year ? norm::keys(hint.title) : full;

  auto make = [&](std::vector<Candidate> c, const std::vector<std::string> &keys, int year) {
    Match m;
    m.best = c.front();
    // With a year the others come from all years: the other remakes.
    if (year)
      c = exact(keys, 0);
    for (const Candidate &o : c)
      if (o.id != m.best.id && m.others.size() < 3)
        m.others.push_back(o);
    return m;
  };

  // "Halloween (2018)" names a year; "Blade Runner 2049" is a title.
  if (hint.year && hint.bracketed) {
    auto c = exact(bare, hint.year);
    if (!c.empty())
      return make(std::move(c), bare, hint.year);
  }
  if (auto c = exact(full, 0); !c.empty())
    return make(std::move(c), full, 0);
  if (hint.year && !hint.bracketed) {
    auto c = exact(bare, hint.year);
    if (!c.empty())
      return make(std::move(c), bare, hint.year);
  }
  return fuzzy(bare.front(), hint.year);
}

std::optional<Match> Index::fuzzy(const std::string &key, int year)
{
  std::vector<std::string_view> qw = norm::words(key);
  if (norm::codepoints(key).size() < schema::kFuzzyMinBytes || qw.size() < 2)
    return std::nullopt;

  // A typo or a missing word leaves the first or the last 45% intact, so
  // near misses share a prefix or a suffix with the query.
  size_t cut = key.size() * 45 / 100;
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80)
    --cut;
  std::vector<std::string> cands;
  std::string p = key.substr(0, cut);
  prefix_.bind(1, p).bind(2, p + "\xff");
  while (prefix_.step())
    cands.push_back(prefix_.text(0));
  prefix_.reset();
  std::string rev(key.rbegin(), key.rend());
  std::string rp = rev.substr(0, cut);
  suffix_.bind_blob(1, rp).bind_blob(2, rp + "\xff");
  while (suffix_.step()) {
    std::string r = suffix_.text(0);
    cands.emplace_back(r.rbegin(), r.rend());
  }
  suffix_.reset();

  std::vector<std::string> accepted;
  auto count = [this](std::string_view w) { return word_keys(w); };
  for (const auto &c : cands)
    if (c != key && std::find(accepted.begin(), accepted.end(), c) == accepted.end() &&
        near_miss(key, c, count, common_))
      accepted.push_back(c);
  if (accepted.empty())
    return std::nullopt;
  auto c = exact(accepted, year);
  if (c.empty())
    return std::nullopt;
  Match m;
  m.fuzzy = true;
  m.best = c.front();
  for (size_t i = 1; i < c.size() && m.others.size() < 3; ++i)
    m.others.push_back(c[i]);
  return m;
}

std::optional<Details> Index::brief(uint32_t id)
{
  title_.bind(1, int64_t(id));
  if (!title_.step()) {
    title_.reset();
    return std::nullopt;
  }
  Details d;
  d.id = id;
  d.type = int(title_.int64(0));
  d.title = title_.text(1);
  d.original = title_.text(2);
  d.y1 = int(title_.int64(3));
  d.y2 = int(title_.int64(4));
  d.runtime = int(title_.int64(5));
  d.genres = title_.text(6);
  d.rating10 = int(title_.int64(7));
  d.votes = long(title_.int64(8));
  title_.reset();
  local_.bind(1, int64_t(id));
  if (local_.step())
    d.local = local_.text(0);
  local_.reset();
  return d;
}

std::optional<Details> Index::details(uint32_t id)
{
  std::optional<Details> d = brief(id);
  if (!d)
    return d;
  auto names = [this](const std::string &list) {
    std::vector<std::string> r;
    for (int64_t n : split_ids(list)) {
      name_.bind(1, n);
      if (name_.step())
        r.push_back(name_.text(0));
      name_.reset();
    }
    return r;
  };
  crew_.bind(1, int64_t(id));
  if (crew_.step()) {
    std::string dirs = crew_.text(0), writers = crew_.text(1);
    crew_.reset();
    d->directors = names(dirs);
    d->writers = names(writers);
  }
  else
    crew_.reset();
  cast_.bind(1, int64_t(id)).bind(2, int64_t(schema::kMaxCast));
  while (cast_.step())
    d->cast.push_back({cast_.text(0), cast_.text(1)});
  cast_.reset();
  return d;
}

std::string Index::dataset_date() const
{
  Stmt st(db_, "SELECT value FROM meta WHERE key = 'dataset_date'");
  return st.step() ? st.text(0) : std::string();
}

Index::DataDates Index::data_dates() const
{
  DataDates d;
  Stmt st(db_, "SELECT key, value FROM meta WHERE key IN ('dataset_date', 'ratings_date')");
  while (st.step())
    (st.text(0) == "dataset_date" ? d.titles : d.ratings) = st.text(1);
  return d;
}

bool near_miss(std::string_view q, std::string_view c, const std::function<size_t(std::string_view)> &word_keys,
               size_t common)
{
  std::vector<std::string_view> qw = norm::words(q), cw = norm::words(c);
  // "Rocky 2" is never "Rocky 3".
  if (numbers(qw) != numbers(cw))
    return false;
  if (qw.size() == cw.size()) {
    size_t diffs = 0;
    for (size_t i = 0; i < qw.size(); ++i) {
      if (qw[i] == cw[i]) {
        if (qw.size() == 2 && word_keys(qw[i]) >= common)
          return false;
        continue;
      }
      ++diffs;
      std::u32string a = norm::codepoints(qw[i]), b = norm::codepoints(cw[i]);
      // A typo yields a word no title has; "Affairs" for "Affair" is another
      // title, and so is any other real word.
      if (a.size() < 4 || b.size() < 4 || starts_with(qw[i], cw[i]) || starts_with(cw[i], qw[i]) ||
          word_keys(qw[i]) > 0)
        return false;
      if (edit_distance(a, b) > (b.size() >= 8 ? 2u : 1u))
        return false;
    }
    return diffs >= 1 && diffs <= (qw.size() >= 6 ? 2u : 1u);
  }
  // A word left out of a long title, but never a sequel's number.
  if (cw.size() == qw.size() + 1 && qw.size() >= 4) {
    for (size_t skip = 0; skip < cw.size(); ++skip) {
      if (all_digits(cw[skip]))
        continue;
      bool same = true;
      for (size_t i = 0, j = 0; i < qw.size() && same; ++i, ++j) {
        if (j == skip)
          ++j;
        same = qw[i] == cw[j];
      }
      if (same)
        return true;
    }
  }
  return false;
}

size_t edit_distance(std::u32string_view a, std::u32string_view b)
{
  // Optimal string alignment: insertions, deletions, substitutions and
  // transpositions of neighbours each cost 1.
  size_t n = a.size(), m = b.size();
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j)
    prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
    }
    prev2.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

} // namespace cinetrove::query
