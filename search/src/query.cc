// query.cc: matching an EPG title against the index.
#include "query.h"

#include "normalize.h"
#include "schema.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace cinetrove::query {

namespace {

// The page lists at most five other titles.
constexpr size_t kMaxOthers = 5;

// The lowest rank of an episode's key: episodes rank below every other title.
const int64_t kEpisodeRank = schema::rank(schema::kEpisodeClass, 0, 0xFFFFFFFFu);

// Video games (and below them episodes) are never listed as other matches.
constexpr int kGameClass = 3;

// Candidates whose cast is compared with the description, at most.
constexpr size_t kCastChecks = 4;

// Rows a near-miss probe reads at most (the LIMIT of prefix_ and suffix_).
constexpr size_t kProbeLimit = 100;

// Shorter titles are too close to each other for a typo to be told apart.
constexpr size_t kFuzzyMinLetters = 6;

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

// One word is the other with a plural or case ending: another word, no slip.
bool inflected(std::string_view a, std::string_view b)
{
  if (a.size() < b.size())
    std::swap(a, b);
  if (!starts_with(a, b))
    return false;
  std::string_view end = a.substr(b.size());
  return end == "s" || end == "es" || end == "e" || end == "n" || end == "en" || end == "er" || end == "r" ||
         end == "ern";
}

void merge(std::vector<Candidate> &into, Stmt &st)
{
  while (st.step()) {
    Candidate c{uint32_t(st.int64(0)), st.int64(1), int(st.int64(2)), int(st.int64(3)), {}};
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
      name_(db_, "SELECT name FROM names WHERE id = ?1"),
      ep_key_(db_, "SELECT id FROM ekeys WHERE parent = ?1 AND key = ?2 LIMIT 1"),
      ep_num_(db_, "SELECT id FROM episodes WHERE parent = ?1 AND season = ?2 AND episode = ?3 LIMIT 1"),
      ep_nth_(db_, "SELECT id FROM episodes WHERE parent = ?1 ORDER BY season, episode LIMIT 1 OFFSET ?2"),
      ep_named_(db_, "SELECT e.id, e.parent FROM keys k JOIN episodes e ON e.id = k.title WHERE k.key = ?1 "
                     "AND k.rank >= ?2 LIMIT 50"),
      ep_row_(db_, "SELECT parent, season, episode FROM episodes WHERE id = ?1"),
      ep_count_(db_, "SELECT count(*) FROM episodes WHERE parent = ?1 AND (season < ?2 OR (season = ?2 AND "
                     "episode <= ?3))"),
      info_(db_, "SELECT type, runtime FROM titles WHERE id = ?1"),
      people_(db_, "SELECT n.name FROM cast c JOIN names n ON n.id = c.name WHERE c.title = ?1")
{
  // One statement for all the lookup needs of the meta table: each
  // statement costs a parse.
  Stmt v(db_, "SELECT key, value FROM meta WHERE key IN ('version', 'dataset_date', 'ratings_date')");
  bool current = false;
  while (v.step()) {
    std::string key = v.text(0);
    if (key == "version")
      current = v.text(1) == std::to_string(schema::kVersion);
    else
      (key == "dataset_date" ? dates_.titles : dates_.ratings) = v.text(1);
  }
  if (!current)
    throw std::runtime_error(path + ": index of another version (run `cinetrove-imdb update`)");
}

std::vector<Candidate> Index::exact(const std::vector<std::string> &keys, int year)
{
  std::vector<Candidate> c;
  for (const auto &k : keys) {
    if (year) {
      by_key_year_->bind(1, k).bind(2, int64_t(year));
      merge(c, *by_key_year_);
    }
    else {
      by_key_->bind(1, k);
      merge(c, *by_key_);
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
  word_->bind(1, w);
  size_t n = word_->step() ? size_t(word_->int64(0)) : 0;
  word_->reset();
  return n;
}

std::optional<Match> Index::find(std::string_view title, const context::Hints &hints)
{
  // The bare title first: "Spielfilm: Der Pate (Wh.)" is "Der Pate". The
  // title as sent still counts, in case the decoration is its own.
  std::string bare = norm::strip_decorations(title);
  std::vector<std::string_view> tries{bare};
  if (bare != title)
    tries.push_back(title);
  std::optional<Match> m;
  bool known = false;  // some title has this name, if none alone
  for (auto t : tries)
    if (!m)
      m = find_exact(t, hints, known);
  for (auto t : tries)
    if (!m)
      m = find_parts(t, hints);
  // A name that titles have is no typo of another.
  for (auto t : tries)
    if (!m && !known)
      m = find_fuzzy(t, hints);
  if (m && !m->episode_of && !(m->best_series() && to_episode(*m, hints)) && !hints.episode_title.empty())
    to_named_episode(*m, norm::keys(bare), hints);
  return m;
}

std::optional<Match> Index::find_exact(std::string_view title, const context::Hints &hints, bool &known)
{
  std::vector<std::string> full = norm::keys(title);
  if (full.empty())
    return std::nullopt;
  norm::YearHint hint = norm::split_year(title);
  std::vector<std::string> bare = hint.year ? norm::keys(hint.title) : full;
  std::string matched = hint.year ? hint.title : std::string(title);

  // "Halloween (2018)" names a year; "Blade Runner 2049" is a title.
  auto settled = [&](std::vector<Candidate> c, int year) -> std::optional<Match> {
    if (c.empty())
      return std::nullopt;
    known = true;
    return settle(c, year ? exact(bare, 0) : c, matched, hints);
  };
  std::optional<Match> m;
  if (hint.year && hint.bracketed)
    m = settled(exact(bare, hint.year), hint.year);
  if (!m)
    m = settled(with_year(exact(full, 0), full, hints.year), 0);
  if (!m && hint.year && !hint.bracketed)
    m = settled(exact(bare, hint.year), hint.year);
  return m;
}

// A name many titles share lists only the best-voted of them; a year
// from the short text brings that year's titles of the name in too.
std::vector<Candidate> Index::with_year(std::vector<Candidate> c, const std::vector<std::string> &keys, int year)
{
  if (!year || c.empty())
    return c;
  for (Candidate &y : exact(keys, year))
    if (std::none_of(c.begin(), c.end(), [&](const Candidate &o) { return o.id == y.id; }))
      c.push_back(std::move(y));
  return c;
}

std::optional<Match> Index::find_fuzzy(std::string_view title, const context::Hints &hints)
{
  std::vector<std::string> full = norm::keys(title);
  if (full.empty())
    return std::nullopt;
  norm::YearHint hint = norm::split_year(title);
  std::vector<std::string> bare = hint.year ? norm::keys(hint.title) : full;
  auto m = fuzzy(bare.front(), hint.year);
  if (!m)
    return m;
  std::vector<Candidate> c{m->best};
  c.insert(c.end(), m->others.begin(), m->others.end());
  auto settled = settle(c, c, "", hints);
  if (settled)
    settled->fuzzy = true;
  return settled;
}

// "Tatort: Das Mädchen", "Tatort - Folge 1043": a series and its episode.
std::optional<Match> Index::find_parts(std::string_view title, const context::Hints &hints)
{
  for (std::string_view sep : {": ", " - ", " – ", " — "}) {
    size_t at = title.find(sep);
    if (at == std::string_view::npos || at == 0)
      continue;
    std::string_view series = title.substr(0, at), rest = title.substr(at + sep.size());
    std::vector<Candidate> c = exact(norm::keys(series), 0);
    c.erase(std::remove_if(c.begin(), c.end(), [this](const Candidate &x) { return !is_series(facts(x)); }),
            c.end());
    if (c.empty())
      continue;
    auto m = settle(c, c, std::string(series), hints);
    context::Event part;
    part.shorttext = std::string(rest);
    context::Hints ph = context::read(part);
    // Without an episode of that name the series answers.
    if (m && !to_episode(*m, ph))
      to_episode(*m, hints);
    return m;
  }
  return std::nullopt;
}

std::optional<Match> Index::settle(std::vector<Candidate> c, std::vector<Candidate> all, const std::string &matched,
                                   const context::Hints &hints)
{
  weigh(c, hints);
  // An episode found by its own title must be the only one of that name.
  if (schema::rank_class(c.front().rank) == schema::kEpisodeClass && c.size() > 1)
    return std::nullopt;
  Match m;
  m.best = c.front();
  // With a year the others come from all years: the other remakes. An
  // episode or a game is no alternative to a programme.
  for (Candidate &o : all)
    if (o.id != m.best.id && m.others.size() < kMaxOthers && schema::rank_class(o.rank) < kGameClass) {
      o.matched = matched;
      m.others.push_back(std::move(o));
    }
  m.series = is_series(facts(m.best));
  for (const Candidate &o : c)
    if (o.id != m.best.id && schema::rank_class(o.rank) == 0 && is_series(facts(o)))
      m.other_series.push_back(o.id);
  return m;
}

bool Index::to_episode(Match &m, const context::Hints &h)
{
  std::vector<uint32_t> series;
  if (m.series)
    series.push_back(m.best.id);
  // The series of that name wins over a film when the episode is its own.
  if (!h.episode_title.empty())
    series.insert(series.end(), m.other_series.begin(), m.other_series.end());
  for (uint32_t s : series)
    if (uint32_t ep = episode_of(s, h)) {
      become_episode(m, s, ep);
      return true;
    }
  return false;
}

bool Index::to_named_episode(Match &m, const std::vector<std::string> &series_keys, const context::Hints &h)
{
  for (const auto &k : norm::keys(norm::strip_decorations(h.episode_title))) {
    ep_named_->bind(1, k).bind(2, kEpisodeRank);
    std::vector<std::pair<uint32_t, uint32_t>> found;  // episode, series
    while (ep_named_->step())
      found.emplace_back(uint32_t(ep_named_->int64(0)), uint32_t(ep_named_->int64(1)));
    ep_named_->reset();
    for (const auto &[ep, s] : found) {
      std::optional<Details> d = brief(s);
      if (!d)
        continue;
      for (const std::string *t : {&d->title, &d->original, &d->local})
        for (const auto &tk : norm::keys(*t))
          if (std::find(series_keys.begin(), series_keys.end(), tk) != series_keys.end()) {
            become_episode(m, s, ep);
            return true;
          }
    }
  }
  return false;
}

void Index::become_episode(Match &m, uint32_t series, uint32_t episode)
{
  if (m.best.id != series)
    m.others.insert(m.others.begin(), m.best);
  m.others.erase(std::remove_if(m.others.begin(), m.others.end(), [series](const Candidate &o) { return o.id == series; }),
                 m.others.end());
  if (m.others.size() > kMaxOthers)
    m.others.resize(kMaxOthers);
  m.best = Candidate{episode, 0, 0, 0, {}};
  m.series = false;
  m.episode_of = series;
}

uint32_t Index::episode_of(uint32_t series, const context::Hints &h)
{
  uint32_t id = 0;
  if (!h.episode_title.empty())
    for (const auto &k : norm::keys(norm::strip_decorations(h.episode_title))) {
      ep_key_->bind(1, int64_t(series)).bind(2, k);
      if (ep_key_->step())
        id = uint32_t(ep_key_->int64(0));
      ep_key_->reset();
      if (id)
        return id;
    }
  if (h.season && h.episode) {
    ep_num_->bind(1, int64_t(series)).bind(2, int64_t(h.season)).bind(3, int64_t(h.episode));
    if (ep_num_->step())
      id = uint32_t(ep_num_->int64(0));
    ep_num_->reset();
  }
  else if (h.episode) {
    // "Folge 1043" counts through all seasons, as German channels number.
    ep_nth_->bind(1, int64_t(series)).bind(2, int64_t(h.episode - 1));
    if (ep_nth_->step())
      id = uint32_t(ep_nth_->int64(0));
    ep_nth_->reset();
  }
  return id;
}

bool Index::is_series(const Facts &f)
{
  return f.type == schema::kSeries || f.type == schema::kMiniSeries;
}

Index::Facts Index::facts(const Candidate &c)
{
  Facts f;
  f.cls = schema::rank_class(c.rank);
  f.tier = int(c.rank >> 32) - f.cls * 2;
  f.votes = uint32_t(0xFFFFFFFFu - uint32_t(c.rank & 0xFFFFFFFF));
  f.y1 = c.y1;
  f.y2 = c.y2;
  info_->bind(1, int64_t(c.id));
  if (info_->step()) {
    f.type = int(info_->int64(0));
    f.runtime = int(info_->int64(1));
  }
  info_->reset();
  return f;
}

std::vector<std::string> Index::principals(uint32_t id)
{
  std::vector<std::string> names;
  people_->bind(1, int64_t(id));
  while (people_->step())
    names.push_back(norm::key(people_->text(0)));
  people_->reset();
  return names;
}

void Index::weigh(std::vector<Candidate> &c, const context::Hints &h)
{
  if (c.size() < 2 || h.empty())
    return;
  std::vector<std::pair<double, size_t>> order;
  std::vector<Facts> f;
  for (size_t i = 0; i < c.size(); ++i) {
    f.push_back(facts(c[i]));
    order.emplace_back(score(f.back(), h), i);
  }
  // Ties keep the stored order: the votes.
  auto by_score = [](const auto &a, const auto &b) { return a.first > b.first; };
  std::stable_sort(order.begin(), order.end(), by_score);
  // The cast is read only for the titles it could still lift to the top:
  // it moves a score by eleven at most.
  if (!h.text_key.empty()) {
    double top = order.front().first;
    for (size_t i = 0; i < order.size() && i < kCastChecks && order[i].first > top - 11.5; ++i) {
      Facts &ff = f[order[i].second];
      ff.names = principals(c[order[i].second].id);
      order[i].first = score(ff, h);
    }
    std::stable_sort(order.begin(), order.end(), by_score);
  }
  std::vector<Candidate> sorted;
  for (const auto &o : order)
    sorted.push_back(std::move(c[o.second]));
  c = std::move(sorted);
}

std::optional<Match> Index::fuzzy(const std::string &key, int year)
{
  if (norm::codepoints(key).size() < kFuzzyMinLetters)
    return std::nullopt;
  std::vector<std::string> accepted = near_misses(key, fuzzy_candidates(key));
  if (accepted.empty())
    return std::nullopt;
  return one_title(accepted, year);
}

std::vector<std::string> Index::fuzzy_candidates(const std::string &key)
{
  // A typo or a missing word leaves the first or the last 45% intact, so
  // near misses share a prefix or a suffix with the query; a slip at the
  // very end leaves all but the last two bytes.
  auto boundary = [&key](size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80)
      --cut;
    return cut;
  };
  std::vector<std::string> cands;
  for (size_t cut : {boundary(key.size() * 45 / 100), boundary(key.size() - 2)}) {
    // The longer prefix finds nothing new unless the shorter one was cut off.
    if (cut != boundary(key.size() * 45 / 100) && cands.size() < kProbeLimit)
      break;
    std::string p = key.substr(0, cut);
    prefix_->bind(1, p).bind(2, p + "\xff");
    while (prefix_->step())
      cands.push_back(prefix_->text(0));
    prefix_->reset();
  }
  if (key.size() >= schema::kFuzzyMinBytes && norm::words(key).size() >= 2) {
    std::string rev(key.rbegin(), key.rend());
    std::string rp = rev.substr(0, key.size() * 45 / 100);
    suffix_->bind_blob(1, rp).bind_blob(2, rp + "\xff");
    while (suffix_->step()) {
      std::string r = suffix_->text(0);
      cands.emplace_back(r.rbegin(), r.rend());
    }
    suffix_->reset();
  }
  std::sort(cands.begin(), cands.end());
  cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
  return cands;
}

std::vector<std::string> Index::near_misses(const std::string &key, const std::vector<std::string> &cands)
{
  // A slip changes a word's length by two bytes at most (an umlaut's two);
  // a longer candidate must have a word more.
  size_t blanks = size_t(std::count(key.begin(), key.end(), ' '));
  auto plausible = [&](const std::string &c) {
    if (c == key || c.size() + 4 < key.size())
      return false;
    return c.size() <= key.size() + 4 || size_t(std::count(c.begin(), c.end(), ' ')) == blanks + 1;
  };
  std::vector<std::pair<std::string, size_t>> seen;  // word counts asked already
  auto count = [this, &seen](std::string_view w) {
    for (const auto &s : seen)
      if (s.first == w)
        return s.second;
    seen.emplace_back(std::string(w), word_keys(w));
    return seen.back().second;
  };
  std::vector<std::string> accepted;
  for (const auto &c : cands)
    if (plausible(c) && near_miss(key, c, count))
      accepted.push_back(c);
  return accepted;
}

std::optional<Match> Index::one_title(const std::vector<std::string> &keys, int year)
{
  // A slip is taken for a typo only when it points at one title: "Dead
  // Nigth" is "Dead Night", but a slip two titles are near is anybody's.
  std::vector<Candidate> c;
  for (const auto &k : keys) {
    auto one = exact({k}, year);
    if (one.empty())
      continue;
    if (!c.empty() && one.front().id != c.front().id)
      return std::nullopt;
    if (c.empty())
      c = std::move(one);
  }
  if (c.empty())
    return std::nullopt;
  Match m;
  m.fuzzy = true;
  m.best = c.front();
  for (size_t i = 1; i < c.size() && m.others.size() < kMaxOthers; ++i)
    m.others.push_back(c[i]);
  return m;
}

std::optional<Details> Index::brief(uint32_t id)
{
  title_->bind(1, int64_t(id));
  if (!title_->step()) {
    title_->reset();
    return std::nullopt;
  }
  Details d;
  d.id = id;
  d.type = int(title_->int64(0));
  d.title = title_->text(1);
  d.original = title_->text(2);
  d.y1 = int(title_->int64(3));
  d.y2 = int(title_->int64(4));
  d.runtime = int(title_->int64(5));
  d.genres = title_->text(6);
  d.rating10 = int(title_->int64(7));
  d.votes = long(title_->int64(8));
  title_->reset();
  local_->bind(1, int64_t(id));
  if (local_->step())
    d.local = local_->text(0);
  local_->reset();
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
      name_->bind(1, n);
      if (name_->step())
        r.push_back(name_->text(0));
      name_->reset();
    }
    return r;
  };
  crew_->bind(1, int64_t(id));
  if (crew_->step()) {
    std::string dirs = crew_->text(0), writers = crew_->text(1);
    crew_->reset();
    d->directors = names(dirs);
    d->writers = names(writers);
  }
  else
    crew_->reset();
  cast_->bind(1, int64_t(id)).bind(2, int64_t(schema::kMaxCast));
  while (cast_->step())
    d->cast.push_back({cast_->text(0), cast_->text(1)});
  cast_->reset();
  if (d->type == schema::kEpisode)
    d->episode_of = episode_row(id);
  return d;
}

std::optional<EpisodeOf> Index::episode_row(uint32_t id)
{
  ep_row_->bind(1, int64_t(id));
  if (!ep_row_->step()) {
    ep_row_->reset();
    return std::nullopt;
  }
  EpisodeOf e;
  e.series = uint32_t(ep_row_->int64(0));
  e.season = int(ep_row_->int64(1));
  e.episode = int(ep_row_->int64(2));
  ep_row_->reset();
  if (e.season && e.episode) {
    ep_count_->bind(1, int64_t(e.series)).bind(2, int64_t(e.season)).bind(3, int64_t(e.episode));
    if (ep_count_->step())
      e.number = int(ep_count_->int64(0));
    ep_count_->reset();
  }
  if (auto s = brief(e.series)) {
    e.title = s->title;
    e.local = s->local;
  }
  return e;
}

std::string Index::dataset_date() const
{
  Stmt st(db_, "SELECT value FROM meta WHERE key = 'dataset_date'");
  return st.step() ? st.text(0) : std::string();
}

Index::DataDates Index::data_dates() const
{
  return dates_;
}

double score(const Index::Facts &f, const context::Hints &h)
{
  using namespace schema;
  // Without context this is the stored order: class, main title, votes.
  double s = -20.0 * f.cls - 8.0 * f.tier + std::log10(double(f.votes) + 1.0);
  bool series = f.type == kSeries || f.type == kMiniSeries;
  bool film = f.type == kMovie || f.type == kTvMovie;
  if (h.year && f.y1) {
    // A series runs for years; a film has one, give or take a release.
    int off = series ? (h.year < f.y1 ? f.y1 - h.year : h.year > f.y2 ? h.year - f.y2 : 0)
                     : std::abs(h.year - f.y1);
    s += off == 0 ? 10 : off == 1 ? 6 : -8;
  }
  switch (h.kind) {
    case context::Kind::Film: s += f.type == kMovie ? 3 : f.type == kTvMovie ? 2 : series ? -3 : 0; break;
    case context::Kind::TvMovie: s += f.type == kTvMovie ? 3 : f.type == kMovie ? 2 : series ? -3 : 0; break;
    case context::Kind::Series: s += series ? 3 : film ? -3 : 0; break;
    case context::Kind::Unknown: break;
  }
  if (h.minutes > 0 && f.runtime > 0) {
    // Commercial channels run a film 20-40% longer than its runtime.
    double ratio = double(h.minutes) / f.runtime;
    s += ratio >= 0.9 && ratio <= 1.5 ? 2 : ratio < 0.75 || ratio > 1.7 ? -3 : 0;
  }
  size_t named = 0;
  for (const auto &n : f.names)
    named += h.mentions(n);
  if (named)
    s += 4.0 * double(std::min<size_t>(named, 2));
  else if (h.cast_listed && !f.names.empty())
    s -= 3;
  return s;
}

bool near_miss(std::string_view q, std::string_view c, const std::function<size_t(std::string_view)> &word_keys)
{
  std::vector<std::string_view> qw = norm::words(q), cw = norm::words(c);
  // "Rocky 2" is never "Rocky 3".
  if (numbers(qw) != numbers(cw))
    return false;
  if (qw.size() == cw.size()) {
    size_t diffs = 0;
    for (size_t i = 0; i < qw.size(); ++i) {
      if (qw[i] == cw[i])
        continue;
      ++diffs;
      std::u32string a = norm::codepoints(qw[i]), b = norm::codepoints(cw[i]);
      // A typo yields a word no title has; "Affairs" for "Affair" is another
      // title, and so is any other real word.
      if (a.size() < 4 || b.size() < 4 || inflected(qw[i], cw[i]) || word_keys(qw[i]) > 0)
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
