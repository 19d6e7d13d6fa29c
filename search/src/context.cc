// context.cc: reading year, country, kind, episode numbers and cast from
// the EPG texts.
#include "context.h"

#include "normalize.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace cinetrove::context {

namespace {

// Turns the programme's environment variables into an Event and its texts into Hints for matching.
// read() passes the short text, then the description's first line and, if there is still no year,
// more of the description to read_facts(), which splits each into words and tests them for year,
// country, season, episode and kind. All passes fill the same Hints, and a year or country once
// found is kept, so the order of the passes decides which text wins. Zero or an empty string means
// not given.
std::string env(const char *name)
{
  const char *v = std::getenv(name);
  return v ? v : "";
}

// The whole value must be a positive number: "5400" gives 5400, while "90 min", "-5" and an unset
// variable all give 0.
long env_number(const char *name)
{
  std::string v = env(name);
  char *end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  return !v.empty() && end && *end == '\0' && n > 0 ? n : 0;
}

// Words split at blanks and the punctuation EPG lines use between facts.
std::vector<std::string> tokens(std::string_view s)
{
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == ',' || c == ';' || c == '(' || c == ')' || c == '\n' || c == '\t' || c == ':' ||
        c == '|' || c == '[' || c == ']') {
      if (!cur.empty())
        out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      cur.clear();
    }
    else
      cur += c;
  }
  if (!cur.empty())
    out.push_back(std::move(cur));
  // Trailing dots and hyphens go, so "1962." still reads as a year. A lone "-" becomes an empty
  // word but keeps its place: in "USA - 1962" the country is not directly before the year.
  for (auto &t : out)
    while (!t.empty() && (t.back() == '.' || t.back() == '-'))
      t.pop_back();
  return out;
}

std::string lower(std::string_view s)
{
  std::string r(s);
  // The cast matters: tolower() is undefined for the negative values that bytes of UTF-8 text have
  // where char is signed.
  for (auto &c : r)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool ends_with(std::string_view s, std::string_view e)
{
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

int number(std::string_view t)
{
  // Five digits at most keep atoi() within int. 0 means no number, so callers cannot tell it from
  // a written "0"; "05" gives 5.
  if (t.empty() || t.size() > 5 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::atoi(std::string(t).c_str());
}

int year_of(std::string_view t)
{
  // Exactly four digits, so "01962" is no year; the range keeps out numbers such as 1080.
  int n = t.size() == 4 ? number(t) : 0;
  return n >= 1890 && n <= 2039 ? n : 0;
}

// "USA", "D", "GB/USA", "D/A/CH", or a country's name.
bool is_country(std::string_view t)
{
  static const std::string_view kNames[] = {
    "Deutschland", "Frankreich", "Italien", "Großbritannien", "England", "Österreich", "Schweiz", "Spanien",
    "Kanada", "Japan", "Schweden", "Dänemark", "Norwegen", "Belgien", "Niederlande", "Australien", "Irland",
    "Germany", "France", "Italy", "Austria", "Switzerland", "Spain", "Canada", "Sweden", "Denmark", "Norway",
  };
  if (std::find(std::begin(kNames), std::end(kNames), t) != std::end(kNames))
    return true;
  if (t.empty() || t.size() > 14)
    return false;
  // Counts the capitals since the last slash, of which each part needs one to three. "D/A/CH"
  // passes; "D/", "/D" and "ARTE" do not.
  size_t run = 0;
  for (char c : t) {
    if (c == '/') {
      if (!run)
        return false;
      run = 0;
    }
    else if (c >= 'A' && c <= 'Z' && ++run <= 3)
      continue;
    else
      return false;
  }
  return run > 0;
}

Kind kind_of(const std::string &w)
{
  // These come before the "film" ending, which "fernsehfilm" and "tv-film" also have. The word
  // must already be in lower case.
  if (w == "fernsehfilm" || w == "tv-film" || w == "tv-movie" || w == "fernsehspiel")
    return Kind::TvMovie;
  if (ends_with(w, "film") || w == "movie" || w == "feature")
    return Kind::Film;
  if (ends_with(w, "serie") || ends_with(w, "series") || ends_with(w, "reihe") || w == "sitcom" || w == "soap" ||
      w == "telenovela" || w == "folge" || w == "episode" || w == "staffel" || w == "season")
    return Kind::Series;
  return Kind::Unknown;
}

// "S03E05", "s3e5".
bool season_episode(const std::string &w, int &s, int &e)
{
  if (w.size() < 4 || w[0] != 's')
    return false;
  size_t x = w.find('e', 1);
  if (x == std::string::npos)
    return false;
  // For "s03e05" the 'e' is at 3, so "03" gives 3 and "05" gives 5. A word like "seite" has
  // nothing between 's' and 'e', which gives 0 and fails.
  s = number(std::string_view(w).substr(1, x - 1));
  e = number(std::string_view(w).substr(x + 1));
  return s > 0 && e > 0;
}

// Reads one line of facts; returns whether it held any. A line that is no
// line of facts (ANY_YEAR false) counts only "USA 1962".
bool read_facts(std::string_view line, Hints &h, bool any_year)
{
  std::vector<std::string> t = tokens(line);
  bool found = false;
  for (size_t i = 0; i < t.size(); ++i) {
    std::string w = lower(t[i]);
    int next = i + 1 < t.size() ? number(t[i + 1]) : 0;
    if (int y = year_of(t[i])) {
      bool after_country = i > 0 && is_country(t[i - 1]);
      if (after_country && h.country.empty())
        h.country = t[i - 1];
      // The first year stays. Without any_year it must directly follow a country, so a bare "1998"
      // in a plot is passed over.
      if ((after_country || any_year) && !h.year) {
        h.year = y;
        found = true;
      }
      continue;
    }
    if (!any_year)
      continue;
    // A season or episode number settles the kind as Series, even over a film word read before.
    // Later numbers replace earlier ones, unlike years.
    if ((w == "staffel" || w == "season") && next) {
      h.season = next;
      h.kind = Kind::Series;
      found = true;
      // Skips the number just used, so that "Staffel 1962" does not also set the year.
      ++i;
    }
    else if ((w == "folge" || w == "episode") && next) {
      h.episode = next;
      h.kind = Kind::Series;
      found = true;
      ++i;
    }
    else if (int s, e; season_episode(w, s, e)) {
      h.season = s;
      h.episode = e;
      h.kind = Kind::Series;
      found = true;
    }
    else if (Kind k = kind_of(w); k != Kind::Unknown) {
      // A kind word only fills a gap; it does not overrule what was found earlier.
      if (h.kind == Kind::Unknown)
        h.kind = k;
      found = true;
    }
  }
  return found;
}

} // namespace

Event Event::from_env()
{
  Event e;
  e.shorttext = env("CINETROVE_SHORTTEXT");
  e.description = env("CINETROVE_DESCRIPTION");
  e.channel = env("CINETROVE_CHANNEL");
  e.duration = env_number("CINETROVE_DURATION");
  e.start = env_number("CINETROVE_START");
  return e;
}

bool Hints::mentions(std::string_view name_key) const
{
  if (name_key.empty() || text_key.empty())
    return false;
  size_t p = 0;
  while ((p = text_key.find(name_key, p)) != std::string::npos) {
    // Both neighbours must be blanks, so "ed" is not found in "fred". The index p - 1 holds
    // because text_key starts with a blank and the name must not.
    if (text_key[p - 1] == ' ' && text_key[p + name_key.size()] == ' ')
      return true;
    ++p;
  }
  return false;
}

Hints read(const Event &e)
{
  Hints h;
  h.minutes = int(e.duration / 60);
  // A short text is facts when it reads as facts; otherwise it may be the
  // title of the episode.
  bool facts = read_facts(e.shorttext, h, true);
  std::string_view d = e.description;
  // Without a line break find() gives npos, and the first line is the whole description.
  std::string_view first = d.substr(0, d.find('\n'));
  if (first.size() <= 80)
    read_facts(first, h, true);
  // Further down only "USA 1962" counts: plots name years of their own.
  if (!h.year)
    read_facts(d.substr(0, 2048), h, false);
  // Only the short text's own result counts here, not facts found in the description.
  if (!facts && e.shorttext.size() <= 120)
    h.episode_title = e.shorttext;
  for (std::string_view m : {"Darsteller", "Besetzung", "Regie", "Mit:", "\nMit ", "Cast:", "Starring",
                             "Director", "Directed by", "With:"})
    if (d.find(m) != std::string_view::npos)
      h.cast_listed = true;
  // The blanks at both ends let mentions() match the first and the last word too. With no text at
  // all the key stays empty, which Hints::empty() relies on.
  if (!e.shorttext.empty() || !d.empty())
    h.text_key = " " + norm::key(e.shorttext + "\n" + std::string(d)) + " ";
  return h;
}

} // namespace cinetrove::context
