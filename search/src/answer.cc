// answer.cc: laying out the answer text.
#include "answer.h"

#include "normalize.h"
#include "schema.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace cinetrove::answer {

namespace {

// Both tables below fill these fields by position, and every field has the same type, so the
// compiler can't notice a swapped pair. A field added or moved here needs the same change at the
// same place in kDe and kEn; one left out at the end of a table would be a null pointer, which the
// string building below must not get.
struct Labels {
  const char *original, *genre, *rating, *votes, *director, *directors, *writer, *writers, *cast, *others, *plot,
      *broadcaster, *data_of, *no_data, *minutes, *episode, *season, *episode_of, *matched_as, *quote_open,
      *quote_close, *choose, *not_in_imdb, *your_choice, *not_in_imdb_chosen, *ratings_of;
};

const Labels kDe = {"Originaltitel", "Genre", "Bewertung", "Stimmen", "Regie", "Regie", "Drehbuch", "Drehbuch",
                    "Darsteller", "Weitere Treffer", "Handlung", "Beschreibung des Senders", "Daten vom",
                    "keine Daten", "Min.", "Folge", "Staffel", "Folge aus", "als", "„", "“", "auswählen", "0: nicht in der IMDb",
                    "Ihre Auswahl", "Nicht in der IMDb", "Bewertungen vom"};
const Labels kEn = {"Original title", "Genre", "Rating", "votes", "Director", "Directors", "Writer", "Writers",
                    "Cast", "Other matches", "Plot", "Broadcaster's description", "data of", "no data", "min",
                    "episode", "season", "Episode of", "as", "\"", "\"", "choose", "0: not in IMDb", "your choice",
                    "Not in IMDb", "ratings of"};

// The match is exact: only "de" selects German, and any other value, the empty string included,
// gets English.
const Labels &labels(const std::string &lang)
{
  return lang == "de" ? kDe : kEn;
}

// A type outside the list gives an empty string rather than null, so the result can be appended
// unchecked.
const char *type_name(int type, bool de)
{
  using namespace schema;
  switch (type) {
    case kMovie: return de ? "Film" : "Movie";
    case kSeries: return de ? "Serie" : "TV series";
    case kMiniSeries: return de ? "Miniserie" : "TV mini series";
    case kTvMovie: return de ? "Fernsehfilm" : "TV movie";
    case kTvSpecial: return de ? "TV-Special" : "TV special";
    case kTvPilot: return de ? "Pilotfilm" : "TV pilot";
    case kShort: return de ? "Kurzfilm" : "Short";
    case kTvShort: return de ? "TV-Kurzfilm" : "TV short";
    case kVideo: return "Video";
    case kVideoGame: return de ? "Videospiel" : "Video game";
    case kEpisode: return de ? "Folge" : "Episode";
  }
  return "";
}

// The result points either into the static table or at the caller's own characters, so it must be
// used while the text behind g still lives. A genre without an entry, such as "Drama", passes
// through unchanged.
std::string_view genre_de(std::string_view g)
{
  static const std::pair<std::string_view, std::string_view> kGenres[] = {
    {"Adventure", "Abenteuer"}, {"Biography", "Biografie"}, {"Comedy", "Komödie"}, {"Crime", "Krimi"},
    {"Documentary", "Dokumentarfilm"}, {"Family", "Familie"}, {"Film-Noir", "Film noir"},
    {"Game-Show", "Spielshow"}, {"History", "Historie"}, {"Music", "Musik"}, {"News", "Nachrichten"},
    {"Romance", "Liebesfilm"}, {"Sci-Fi", "Science-Fiction"}, {"Short", "Kurzfilm"}, {"Talk-Show", "Talkshow"},
    {"War", "Krieg"}, {"Adult", "Erotik"},
  };
  for (const auto &p : kGenres)
    if (p.first == g)
      return p.second;
  return g;
}

// Expects commas without blanks: "Comedy,Sci-Fi" becomes "Komödie, Science-Fiction" in German and
// "Comedy, Sci-Fi" in English.
std::string genres(const std::string &list, bool de)
{
  std::string out;
  std::string_view l = list;
  while (!l.empty()) {
    size_t c = l.find(',');
    // Without a further comma c is npos, and substr then takes the whole rest as the last genre.
    std::string_view g = l.substr(0, c);
    if (!out.empty())
      out += ", ";
    out += de ? genre_de(g) : g;
    if (c == std::string_view::npos)
      break;
    l.remove_prefix(c + 1);
  }
  return out;
}

// Expects n not to be negative, as a minus sign would be counted like a digit.
std::string grouped(long n, char sep)
{
  std::string s = std::to_string(n), out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three, but not at
    // the front: 1234567 has seven digits, so it falls before positions 1 and 4 and gives
    // 1.234.567.
    if (i && (s.size() - i) % 3 == 0)
      out += sep;
    out += s[i];
  }
  return out;
}

// A first year of 0 means unknown and gives an empty string, which callers test before adding a
// comma. A series from 2019 with no end year reads "2019–", one that ended in 2021 "2019–2021",
// and one that began and ended in 2019 just "2019".
std::string years(const query::Details &d)
{
  if (!d.y1)
    return {};
  std::string y = std::to_string(d.y1);
  bool series = d.type == schema::kSeries || d.type == schema::kMiniSeries;
  if (d.y2 && d.y2 != d.y1)
    y += "–" + std::to_string(d.y2);
  else if (series && !d.y2)
    y += "–";
  return y;
}

std::string join(const std::vector<std::string> &v)
{
  std::string out;
  for (const auto &s : v)
    out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The title as the viewer knows it: German where the labels are German.
const std::string &shown_title(const query::Details &d, bool de)
{
  // Returns a reference into d, so d must outlive its use.
  return de && !d.local.empty() ? d.local : d.title;
}

// dd.mm.yyyy in German; English keeps the unambiguous yyyy-mm-dd.
std::string date_shown(const std::string &iso, bool de)
{
  // Only the length is checked before the text is cut at fixed places: 2024-05-31 becomes
  // 31.05.2024, while text of another length is shown as it came.
  if (!de || iso.size() != 10)
    return iso;
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

// Whether a title line would only repeat what the page already says.
bool same_title(const std::string &a, const std::string &b)
{
  return norm::key(norm::strip_decorations(a)) == norm::key(norm::strip_decorations(b));
}

// "Film, 1972, 175 Min." or "Tatort, Folge 1043 (Staffel 52, 7), 2022".
std::string facts(const query::Details &d, bool de)
{
  const Labels &l = de ? kDe : kEn;
  std::string f;
  if (const auto &e = d.episode_of) {
    const std::string &series = de && !e->local.empty() ? e->local : e->title;
    // The running number through the whole series wins; the number within the season stands in
    // when there is none. With both 0, only "Folge aus" and the series name are left.
    int number = e->number ? e->number : e->episode;
    if (!number)
      f = std::string(l.episode_of) + " " + series;
    else {
      f = series + ", " + l.episode + " " + std::to_string(number);
      if (e->season)
        f += " (" + std::string(l.season) + " " + std::to_string(e->season) + ", " + std::to_string(e->episode) + ")";
    }
  }
  else
    f = type_name(d.type, de);
  if (std::string y = years(d); !y.empty())
    f += ", " + y;
  if (d.runtime > 0)
    f += ", " + std::to_string(d.runtime) + " " + l.minutes;
  return f;
}

std::string people(const query::Details &d, bool de)
{
  const Labels &l = de ? kDe : kEn;
  std::string out;
  if (!d.genres.empty())
    out += std::string(l.genre) + ": " + genres(d.genres, de) + "\n";
  // The rating is held in tenths, so 87 prints as 8,7 or 8.7 by integer arithmetic, independent of
  // the locale. At 0 the whole line is dropped, votes included.
  if (d.rating10 > 0) {
    std::string r = std::to_string(d.rating10 / 10) + (de ? "," : ".") + std::to_string(d.rating10 % 10);
    out += std::string(l.rating) + ": " + r + "/10 (" + grouped(d.votes, de ? '.' : ',') + " " + l.votes + ")\n";
  }
  if (!d.directors.empty())
    out += std::string(d.directors.size() > 1 ? l.directors : l.director) + ": " + join(d.directors) + "\n";
  if (!d.writers.empty())
    out += std::string(d.writers.size() > 1 ? l.writers : l.writer) + ": " + join(d.writers) + "\n";
  if (!d.cast.empty()) {
    out += std::string(l.cast) + ":\n";
    for (const auto &p : d.cast)
      out += "  " + p.name + (p.role.empty() ? "" : " (" + p.role + ")") + "\n";
  }
  return out;
}

// The online plot, else the broadcaster's own text.
std::string story(const Page &page)
{
  // The leading newline sets the section off with a blank line; with neither text the result is
  // empty and leaves no gap.
  const Labels &l = labels(page.lang);
  if (!page.plot.empty())
    return "\n" + std::string(l.plot) + ": " + page.plot + "\n";
  if (!page.broadcaster.empty())
    return "\n" + std::string(l.broadcaster) + ": " + page.broadcaster + "\n";
  return {};
}

} // namespace

std::string imdb_id(uint32_t id)
{
  // Seven digits is a minimum, not a limit: 68646 gives tt0068646, and a longer number keeps all
  // its digits. The largest 32-bit id has ten, which with "tt" and the final NUL needs 13 of the
  // 16 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "tt%07u", id);
  return buf;
}

// IsCinetroveAnswer in helpers.c recognises an answer by this line, so it must stay the last one
// and begin with "IMDb: tt" or "IMDb · ". Otherwise an earlier answer could be handed on as the
// broadcaster's text.
std::string marker(uint32_t id, const Page &page)
{
  const Labels &l = labels(page.lang);
  bool de = page.lang == "de";
  // Without a dataset date the id is left out too, even when it isn't 0.
  if (page.dataset_date.empty())
    return std::string("IMDb · ") + l.no_data + "\n";
  std::string date = std::string(l.data_of) + " " + date_shown(page.dataset_date, de);
  // The ratings are refreshed nightly, the rest weekly.
  if (page.ratings_date > page.dataset_date)
    date += std::string(", ") + l.ratings_of + " " + date_shown(page.ratings_date, de);
  return (id ? "IMDb: " + imdb_id(id) + " · " : std::string("IMDb · ")) + date + "\n";
}

std::string alternatives(const std::vector<Alternative> &others, const std::string &lang, bool choosable)
{
  bool de = lang == "de";
  const Labels &l = labels(lang);
  std::string out;
  size_t n = 0;
  for (const Alternative &a : others) {
    // From here on n is the entry's number counted from 1. A sixth entry still raises it to 6
    // before the loop ends, hence the min after the loop.
    if (n++ == 5)
      break;
    const query::Details &o = a.title;
    // For an episode, facts already includes the year, so the next step adds it only for other
    // titles.
    std::string what = o.episode_of ? facts(o, de) : type_name(o.type, de);
    if (std::string y = years(o); !y.empty() && !o.episode_of)
      what += ", " + y;
    out += "  " + (choosable ? std::to_string(n) + ". " : std::string()) + shown_title(o, de) + " (" + what + ")";
    if (!a.matched.empty() && !same_title(a.matched, shown_title(o, de)))
      out += std::string(", ") + l.matched_as + " " + l.quote_open + a.matched + l.quote_close;
    out += "\n";
  }
  n = std::min<size_t>(n, 5);
  if (!choosable)
    return out.empty() ? out : "\n" + std::string(l.others) + ":\n" + out;
  // A choosable page offers 0 even with no other matches, so the viewer can still reject the
  // title.
  if (out.empty())
    return "\n" + std::string(l.not_in_imdb) + "\n";
  std::string range = n == 1 ? "1" : "1-" + std::to_string(n);
  return "\n" + std::string(l.others) + " (" + range + ": " + l.choose + ", " + l.not_in_imdb + "):\n" + out;
}

std::string format(const query::Details &d, const std::vector<Alternative> &others, const Page &page)
{
  bool de = page.lang == "de";
  const Labels &l = labels(page.lang);
  std::string out;
  const std::string &shown = shown_title(d, de);
  // The title is left out when the event's title already says the same, and the original title
  // when it repeats either of them.
  if (page.event_title.empty() || !same_title(shown, page.event_title))
    out += shown + "\n";
  const std::string &orig = d.original.empty() ? d.title : d.original;
  if (!same_title(orig, shown) && (page.event_title.empty() || !same_title(orig, page.event_title)))
    out += std::string(l.original) + ": " + orig + "\n";
  out += facts(d, de) + (page.chosen ? std::string(" (") + l.your_choice + ")" : "") + "\n";
  out += people(d, de);
  out += story(page);
  out += alternatives(others, page.lang, page.choosable);
  out += "\n" + marker(d.id, page);
  return out;
}

std::string not_in_imdb(const std::vector<Alternative> &others, const Page &page)
{
  const Labels &l = labels(page.lang);
  Page told = page;
  // The plot is cleared in a copy so that story falls back to the broadcaster's text; the viewer
  // has rejected the title that plot would describe. The alternatives are always numbered here,
  // whatever page.choosable says, so another choice stays possible.
  told.plot.clear();
  return std::string(l.not_in_imdb_chosen) + " (" + l.your_choice + ")\n" + story(told) +
         alternatives(others, page.lang, true) + "\n" + marker(0, page);
}

std::string no_index(const Page &page, NoIndex why)
{
  // A viewer with a remote can do nothing about it: no commands here, the
  // administrator's go to stderr.
  bool de = page.lang == "de";
  std::string out;
  switch (why) {
    case NoIndex::Tonight:
      out = de ? "Noch keine IMDb-Daten: Der IMDb-Index wird heute Nacht erstellt.\n"
               : "No IMDb data yet: the IMDb index will be built tonight.\n";
      break;
    case NoIndex::Building:
      out = de ? "Der IMDb-Index wird gerade erstellt; danach stehen hier die IMDb-Daten zur Sendung.\n"
               : "The IMDb index is being built right now; the programme's IMDb data will show here then.\n";
      break;
    case NoIndex::Damaged:
      out = de ? "Der IMDb-Index ist beschädigt und wird beim nächsten Update neu erstellt.\n"
               : "The IMDb index is damaged; the next update builds it again.\n";
      break;
  }
  Page told = page;
  told.plot.clear();
  // The empty date makes marker write its "no data" line.
  told.dataset_date.clear();  // no index: no dates
  return out + story(told) + "\n" + marker(0, told);
}

std::string mplayer_unknown(const std::string &file, const Page &page)
{
  std::string out = page.lang == "de"
                        ? "MPlayer spielt: " + file + "\n\nZu diesem Titel wurden keine IMDb-Daten gefunden.\n"
                        : "MPlayer is playing: " + file + "\n\nNo IMDb data found for this title.\n";
  // Id 0 keeps the closing line recognisable without naming a title.
  return out + "\n" + marker(0, page);
}

} // namespace cinetrove::answer
