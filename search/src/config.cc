// config.cc: the settings table and everything made from it.
#include "config.h"

#include "fsutil.h"
#include "query.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace cinetrove {

namespace {

// Turns a settings file into a `Settings` object, driven by one table that ties each key to its
// type, default, range and member. The constructor, access by key, the parser and the public list
// of settings all go through that table. `locate_settings` picks the file and `load_settings`
// reads it; `parse_settings` then passes each usable line to `Settings::set`, and `cross_check`
// looks at the finished values together. Bad lines and values are collected as `Problem` entries
// instead of ending the load, so a lookup can go on with usable settings.
constexpr const char *kIndex = "The IMDb index";
constexpr const char *kLookup = "Lookups";
constexpr const char *kOnline = "Plot and poster from an online service (optional)";

// A settings file is a few lines; anything this large is not one.
constexpr size_t kMaxSettingsBytes = 1 << 20;

// One setting: its public description and where its value lives.
struct Row {
  SettingInfo info;
  // Each row sets one of these two pointers and leaves the other null, matching its type. `reset`
  // and `get` test `text` first and otherwise use `number`, so a row with neither would
  // dereference a null member pointer.
  std::string Settings::*text = nullptr;  // String, Path, Enum
  long Settings::*number = nullptr;       // Int, Bool
};

using T = SettingType;

// Built on the first call, so a `Settings` made during static initialization already finds it. The
// vector is never changed afterwards, which keeps the pointers from `find_row` valid. Defaults are
// text and are stored without a range or choice check, so a new row's default has to be right as
// written; `language` relies on this, as its empty default is not among its choices. Row order
// also matters: it breaks ties in `nearest_key`.
const std::vector<Row> &rows()
{
  static const std::vector<Row> r = {
    {{"database", T::Path, kIndex, "/var/cache/vdr/cinetrove/imdb.sqlite", 0, 0, nullptr,
      "The SQLite index that lookups read and `cinetrove-imdb update` rebuilds."},
     &Settings::database},
    {{"dataset_dir", T::Path, kIndex, "/var/cache/vdr/cinetrove/datasets", 0, 0, nullptr,
      "Where `update` keeps the downloaded dataset files (about 2 GB)."},
     &Settings::dataset_dir},
    {{"dataset_url", T::String, kIndex, "https://datasets.imdbws.com/", 0, 0, nullptr,
      "Base URL of IMDb's dataset files. They are for personal and non-commercial use; see IMDb's "
      "conditions on that page."},
     &Settings::dataset_url},
    {{"full_every_days", T::Int, kIndex, "7", 1, 365, nullptr,
      "Days between downloads of the dataset files other than the ratings, which every update fetches."},
     nullptr, &Settings::full_every_days},
    {{"max_download_mib", T::Int, kIndex, "4096", 1, 1048576, nullptr,
      "Largest download of one dataset file, in MiB, and once there is a copy at most four times its size "
      "(at least 1 MiB): a longer one is cut off, the old file kept."},
     nullptr, &Settings::max_download_mib},
    {{"overrides", T::Path, kLookup, "/etc/vdr/cinetrove.overrides", 0, 0, nullptr,
      "Corrections for titles the matching gets wrong (see cinetrove.overrides)."},
     &Settings::overrides},
    {{"choices", T::Path, kLookup, "/var/lib/vdr/cinetrove/choices", 0, 0, nullptr,
      "Where the corrections a viewer makes with the remote are kept."},
     &Settings::choices},
    {{"language", T::Enum, kLookup, "", 0, 0, "de|en",
      "Labels of the answer: de or en. Unset: German when LC_ALL, LC_MESSAGES or LANG (in that order) "
      "start with \"de\", else English."},
     &Settings::language_setting},
    {{"timeout", T::Int, kLookup, "4", 1, 60, nullptr,
      "Seconds a whole lookup may take. VDR waits for it with its display frozen, so keep it short; "
      "the script always ends within this bound."},
     nullptr, &Settings::timeout},
    {{"provider", T::Enum, kOnline, "none", 0, 0, "none|omdb|tmdb",
      "none, omdb or tmdb. With none, lookups never touch the network."},
     &Settings::provider},
    {{"omdb_key", T::String, kOnline, "", 0, 0, nullptr,
      "OMDb: your own key (https://www.omdbapi.com/apikey.aspx); English plots."},
     &Settings::omdb_key},
    {{"omdb_url", T::String, kOnline, "https://www.omdbapi.com", 0, 0, nullptr, "OMDb's address."},
     &Settings::omdb_url},
    {{"tmdb_token", T::String, kOnline, "", 0, 0, nullptr,
      "TMDB: your own read access token (v4 \"API Read Access Token\"); plots in the label language "
      "with an English fallback, and posters."},
     &Settings::tmdb_token},
    {{"tmdb_url", T::String, kOnline, "https://api.themoviedb.org", 0, 0, nullptr, "TMDB's address."},
     &Settings::tmdb_url},
    {{"tmdb_image_url", T::String, kOnline, "https://image.tmdb.org/t/p/", 0, 0, nullptr,
      "Where TMDB's posters are."},
     &Settings::tmdb_image_url},
    {{"tmdb_image_size", T::String, kOnline, "w342", 0, 0, nullptr, "The size of TMDB poster to fetch."},
     &Settings::tmdb_image_size},
    {{"online_timeout_ms", T::Int, kOnline, "3000", 100, 10000, nullptr,
      "Milliseconds the online step may take within a lookup; the answer from the index is written "
      "first, so a slow service only loses its extras."},
     nullptr, &Settings::online_timeout_ms},
    {{"cache_dir", T::Path, kOnline, "/var/cache/vdr/cinetrove/online", 0, 0, nullptr,
      "Cache of online answers, so a repeated lookup needs no network."},
     &Settings::cache_dir},
    {{"cache_ttl_days", T::Int, kOnline, "7", 0, 3650, nullptr, "Days a cached answer is reused."},
     nullptr, &Settings::cache_ttl_days},
    {{"cache_fail_minutes", T::Int, kOnline, "10", 0, 10080, nullptr,
      "Minutes a failure is remembered, so a dead service costs no time."},
     nullptr, &Settings::cache_fail_minutes},
    {{"cache_max_mb", T::Int, kOnline, "50", 0, 100000, nullptr, "Size limit of the cache in MB."},
     nullptr, &Settings::cache_max_mb},
  };
  return r;
}

const Row *find_row(std::string_view key)
{
  for (const Row &r : rows())
    if (key == r.info.name)
      return &r;
  return nullptr;
}

// Returns a view into the argument, so the text must outlive it. Inner blanks stay: " a b \r"
// becomes "a b". Stripping the carriage return lets files with Windows line ends parse.
std::string_view trim(std::string_view s)
{
  const char *ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  // Text of blanks alone has no first character to keep, and `substr` would throw on `npos`.
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Capitals are refused, so `Timeout = 5` is reported as a malformed line rather than as an unknown
// setting with a suggestion.
bool valid_key(std::string_view k)
{
  return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Splits "none|omdb|tmdb" into three views. They point into the table's string literals and so
// stay valid; a row without choices gives an empty list.
std::vector<std::string_view> choices_of(const SettingInfo &s)
{
  std::vector<std::string_view> v;
  std::string_view c = s.choices ? s.choices : "";
  while (!c.empty()) {
    size_t bar = c.find('|');
    v.push_back(c.substr(0, bar));
    if (bar == std::string_view::npos)
      break;
    c.remove_prefix(bar + 1);
  }
  return v;
}

std::string shown(const std::string &value)
{
  return value.empty() ? std::string("unset") : value;
}

void reset(const Row &r, Settings &s)
{
  if (r.text)
    s.*r.text = r.info.def;
  else
    s.*r.number = std::strtol(r.info.def, nullptr, 10);
}

// The known key a mistyped KEY most likely means, empty if none is close.
// Keys of the same service come first: `tmdb_key` means `tmdb_token`.
std::string nearest_key(std::string_view key)
{
  // Widening byte by byte is enough, since `parse_settings` lets only ASCII keys through to here.
  std::u32string k(key.begin(), key.end());
  std::string_view group = key.substr(0, key.find('_'));
  std::string best;
  size_t best_d = 0;
  bool best_same = false;
  for (const Row &r : rows()) {
    std::string_view name = r.info.name;
    // The underscore test keeps a plain word from counting as a group: without it `group` is the
    // whole key.
    bool same = key.find('_') != std::string_view::npos && name.substr(0, name.find('_')) == group;
    size_t d = query::edit_distance(k, std::u32string(name.begin(), name.end()));
    // A key of the same group beats one of another group whatever the distances; within equal
    // standing only a strictly smaller distance wins, so the earlier row keeps a tie. For
    // `tmdb_key`, `omdb_key` is one letter off and is taken first, then `tmdb_token` replaces it
    // because it shares the group.
    bool better = best.empty() || (same && !best_same) || (same == best_same && d < best_d);
    // Outside the group a guess must be near: up to 2 edits, or a third of the length for longer
    // keys, so 4 for a key of 12 letters. Within the group any distance will do.
    if (better && (same || d <= std::max<size_t>(2, key.size() / 3))) {
      best = r.info.name;
      best_d = d;
      best_same = same;
    }
  }
  return best;
}

// Stores VALUE (not empty) into S; returns the problem, empty when none.
std::string assign(const Row &r, std::string_view value, Settings &s)
{
  const SettingInfo &i = r.info;
  std::string v(value);
  std::string head = std::string(i.name) + " = " + v;
  switch (i.type) {
    case T::String:
    case T::Path:
      s.*r.text = v;
      return {};
    case T::Enum: {
      // A refused word leaves the member as it was, which may be the value of an earlier line
      // instead of the default. `language = fr` on fresh settings gives "language = fr is not one
      // of de, en; using unset".
      auto c = choices_of(i);
      if (std::find(c.begin(), c.end(), value) != c.end()) {
        s.*r.text = v;
        return {};
      }
      std::string list;
      for (auto x : c)
        list += (list.empty() ? "" : ", ") + std::string(x);
      return head + " is not one of " + list + "; using " + shown(s.*r.text);
    }
    case T::Bool:
      // The words are compared exactly, so "Yes" is refused and the old value stays.
      if (v == "yes" || v == "true" || v == "1" || v == "no" || v == "false" || v == "0") {
        s.*r.number = (v == "yes" || v == "true" || v == "1");
        return {};
      }
      return head + " is not yes or no; using " + (s.*r.number ? "yes" : "no");
    case T::Int: {
      long n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Requiring the end of the text rejects "4s" as a whole instead of reading it as 4. A number
      // too large for `long` passes this test, because `from_chars` still moves past its digits.
      if (ec == std::errc::invalid_argument || end != v.data() + v.size())
        return head + " is not a number; using " + std::to_string(s.*r.number);
      if (ec == std::errc::result_out_of_range)
        n = v[0] == '-' ? i.min : i.max;
      // Unlike a word that is not a number, one out of range does change the setting: `timeout =
      // 90` stores 60 and reports the range 1..60.
      long used = std::clamp(n, i.min, i.max);
      s.*r.number = used;
      // After an overflow `n` already equals the bound and clamping changes nothing, so the error
      // code has to be tested too or the change would go unreported.
      if (used != n || ec != std::errc())
        return head + " is out of range " + std::to_string(i.min) + ".." + std::to_string(i.max) + "; using " +
               std::to_string(used);
      return {};
    }
  }
  return {};
}

} // namespace

// Starts from the table's defaults, so settings that a file does not mention need no further
// handling.
Settings::Settings()
{
  for (const Row &r : rows())
    reset(r, *this);
}

std::string Settings::language() const
{
  std::string l = language_setting;
  if (l.empty()) {
    // The same precedence as setlocale(): LC_ALL wins, then LC_MESSAGES, then LANG.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char *v = std::getenv(var);
      // A variable that is set but empty is passed over. The first one with content ends the
      // search even if it is not German: with LC_ALL=C and LANG=de_DE.UTF-8 the answer is "en".
      if (v && *v) {
        l = v;
        break;
      }
    }
  }
  // Just the first two letters count, in either case, so "de_DE.UTF-8" gives "de".
  return (l.size() >= 2 && (l[0] == 'd' || l[0] == 'D') && (l[1] == 'e' || l[1] == 'E')) ? "de" : "en";
}

// Numbers come back as decimal text. The fallback is for unknown keys only: a known setting that
// is empty returns the empty string.
std::string Settings::get(const std::string &key, const std::string &fallback) const
{
  const Row *r = find_row(key);
  if (!r)
    return fallback;
  return r->text ? this->*r->text : std::to_string(this->*r->number);
}

// Here a known setting that holds text also gives the fallback.
long Settings::get_int(const std::string &key, long fallback) const
{
  const Row *r = find_row(key);
  return r && r->number ? this->*r->number : fallback;
}

// Two kinds of failure are kept apart: an unknown key throws, while a bad value returns its
// message and leaves the object usable. `parse_settings` looks the key up beforehand, so a typo in
// a file does not reach the throw.
std::string Settings::set(const std::string &key, std::string_view value)
{
  const Row *r = find_row(key);
  if (!r)
    throw std::invalid_argument("unknown setting " + key);
  value = trim(value);
  // An empty value stands for the default, as in the file.
  if (value.empty()) {
    // This undoes an earlier value too: `timeout = 9` followed by `timeout =` ends at 4.
    reset(*r, *this);
    return {};
  }
  return assign(*r, value, *this);
}

// Copies only the public half of each row, which keeps the member pointers private to this file.
// The copy is made once, and callers share it.
const std::vector<SettingInfo> &settings_table()
{
  static const std::vector<SettingInfo> t = [] {
    std::vector<SettingInfo> v;
    for (const Row &r : rows())
      v.push_back(r.info);
    return v;
  }();
  return t;
}

std::string Problem::str() const
{
  return line ? file + ":" + std::to_string(line) + ": " + text : file + ": " + text;
}

std::vector<Problem> parse_settings(std::string_view text, const std::string &file, Settings &out)
{
  std::vector<Problem> problems;
  long lineno = 0;
  while (!text.empty()) {
    std::string_view t = trim(fs::take_line(text));
    // Counted before blank lines and comments are skipped, so reported numbers match what an
    // editor shows.
    ++lineno;
    // A `#` starts a comment only at the front of a line; after a value it is part of that value.
    if (t.empty() || t[0] == '#')
      continue;
    // Splitting at the first `=` lets values such as tokens and URLs contain more of them.
    size_t eq = t.find('=');
    std::string_view key = eq == std::string_view::npos ? t : trim(t.substr(0, eq));
    if (eq == std::string_view::npos || !valid_key(key)) {
      problems.push_back({file, lineno, "expected `key = value`; line skipped"});
      continue;
    }
    if (!find_row(key)) {
      std::string near = nearest_key(key);
      problems.push_back({file, lineno, "unknown setting `" + std::string(key) + "`" +
                                            (near.empty() ? "" : " (did you mean `" + near + "`?)") +
                                            "; line skipped"});
      continue;
    }
    // Lines apply in file order, so for a repeated key the later one takes effect.
    std::string p = out.set(std::string(key), t.substr(eq + 1));
    if (!p.empty())
      problems.push_back({file, lineno, p});
  }
  return problems;
}

// Compares values that are each valid alone, so it has to run after the whole file is read. It
// only reports and changes nothing.
std::vector<Problem> cross_check(const Settings &s, const std::string &file)
{
  std::vector<Problem> problems;
  if (s.provider == "omdb" && s.omdb_key.empty())
    problems.push_back({file, 0, "provider = omdb needs `omdb_key`; lookups get no plot or poster"});
  if (s.provider == "tmdb" && s.tmdb_token.empty())
    problems.push_back({file, 0, "provider = tmdb needs `tmdb_token`; lookups get no plot or poster"});
  // Seconds become milliseconds for the comparison. The defaults pass, 3000 against 4000, but
  // `timeout = 3` alone is reported, since equal already leaves no time to spare.
  if (s.provider != "none" && s.online_timeout_ms >= s.timeout * 1000)
    problems.push_back({file, 0, "online_timeout_ms = " + std::to_string(s.online_timeout_ms) +
                                     " is not below timeout (" + std::to_string(s.timeout) +
                                     " s): a slow service would use up the whole lookup"});
  return problems;
}

SettingsSource locate_settings(const std::string &config_option, const std::string &etc)
{
  SettingsSource src;
  if (!config_option.empty()) {
    src.path = config_option;
    // Only a file named by the option must exist. A missing one from the environment variable or
    // the default place leaves the defaults in force.
    src.required = true;
    return src;
  }
  const char *env = std::getenv("CINETROVE_CONF");
  if (env && *env) {
    src.path = env;
    return src;
  }
  std::string now = etc + "/cinetrove-search.conf", old = etc + "/cinetrove.conf";
  struct stat st;
  bool have_now = ::stat(now.c_str(), &st) == 0, have_old = ::stat(old.c_str(), &st) == 0;
  // The old name is used only when it is the sole file there. With neither present the new name is
  // returned, so messages point to the one to create.
  src.path = have_now || !have_old ? now : old;
  src.old_name = have_old && !have_now;
  if (have_old && have_now)
    src.ignored = old;
  return src;
}

LoadedSettings load_settings(const SettingsSource &source)
{
  LoadedSettings l;
  l.source = source;
  std::optional<std::string> text = fs::read_file(source.path, fs::Role::Admin, kMaxSettingsBytes);
  if (!text && source.required)
    throw std::runtime_error(source.path + ": no such settings file");
  if (source.old_name)
    l.problems.push_back({source.path, 0, "the engine's settings file is now cinetrove-search.conf beside it; "
                                          "rename this one"});
  if (text)
    for (Problem &p : parse_settings(*text, source.path, l.settings))
      l.problems.push_back(std::move(p));
  // Added after the parser's findings, so a mistake on a particular line comes first in the list
  // and is the one `problems_line` quotes.
  for (Problem &p : cross_check(l.settings, source.path))
    l.problems.push_back(std::move(p));
  return l;
}

// Shortens the list to one line: three problems give the first one followed by "and 2 more". The
// empty case returns early because `front` needs an element.
std::string problems_line(const std::vector<Problem> &problems)
{
  if (problems.empty())
    return {};
  std::string more = problems.size() == 1 ? "" : " and " + std::to_string(problems.size() - 1) + " more";
  return "cinetrove: " + problems.front().str() + more + " (see `cinetrove-imdb check`)";
}

} // namespace cinetrove
