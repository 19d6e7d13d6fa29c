// answer.cc: laying out the answer text.
#include "answer.h"

#include "schema.h"

#include <cstdio>
#include <string_view>

namespace cinetrove::answer {

namespace {

struct Labels {
  const char *original, *genre, *rating, *votes, *director, *directors, *writer, *writers, *cast, *others,
      *data_of, *minutes;
};

const Labels kDe = {"Originaltitel", "Genre", "Bewertung", "Stimmen", "Regie", "Regie", "Drehbuch", "Drehbuch",
                    "Darsteller", "Weitere Treffer", "IMDb-Daten vom", "Min."};
const Labels kEn = {"Original title", "Genre", "Rating", "votes", "Director", "Directors", "Writer", "Writers",
                    "Cast", "Other matches", "IMDb data of", "min"};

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
  }
  return "";
}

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

std::string genres(const std::string &list, bool de)
{
  std::string out;
  std::string_view l = list;
  while (!l.empty()) {
    size_t c = l.find(',');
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

std::string grouped(long n, char sep)
{
  std::string s = std::to_string(n), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i && (s.size() - i) % 3 == 0)
      out += sep;
    out += s[i];
  }
  return out;
}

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
  return de && !d.local.empty() ? d.local : d.title;
}

std::string date_shown(const std::string &iso, bool de)
{
  if (!de || iso.size() != 10)
    return iso;
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

} // namespace

std::string imdb_id(uint32_t id)
{
  char buf[16];
  std::snprintf(buf, sizeof buf, "tt%07u", id);
  return buf;
}

std::string format(const query::Details &d, const std::vector<query::Details> &others, const std::string &plot,
                   const std::string &dataset_date, const std::string &lang)
{
  bool de = lang == "de";
  const Labels &l = de ? kDe : kEn;
  std::string out = shown_title(d, de) + "\n";
  const std::string &orig = d.original.empty() ? d.title : d.original;
  if (orig != shown_title(d, de))
    out += std::string(l.original) + ": " + orig + "\n";

  std::string facts = type_name(d.type, de);
  if (std::string y = years(d); !y.empty())
    facts += ", " + y;
  if (d.runtime > 0)
    facts += ", " + std::to_string(d.runtime) + " " + l.minutes;
  out += facts + "\n";
  if (!d.genres.empty())
    out += std::string(l.genre) + ": " + genres(d.genres, de) + "\n";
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
  if (!plot.empty())
    out += "\n" + plot + "\n";
  if (!others.empty()) {
    out += "\n" + std::string(l.others) + ":\n";
    for (const auto &o : others) {
      std::string y = years(o);
      std::string what = o.type == schema::kMovie ? y : type_name(o.type, de) + (y.empty() ? "" : ", " + y);
      out += "  " + shown_title(o, de) + (what.empty() ? "" : " (" + what + ")") + "\n";
    }
  }
  out += "\nhttps://www.imdb.com/title/" + imdb_id(d.id) + "/\n";
  out += std::string(l.data_of) + " " + date_shown(dataset_date, de) + "\n";
  return out;
}

std::string no_index(const std::string &lang)
{
  if (lang == "de")
    return "Keine IMDb-Daten vorhanden.\n\nBitte einmal `cinetrove-imdb update` ausführen "
           "(am besten täglich per cron oder systemd-Timer).\n";
  return "No IMDb data available yet.\n\nPlease run `cinetrove-imdb update` once "
         "(best daily, from cron or a systemd timer).\n";
}

std::string mplayer_unknown(const std::string &file, const std::string &lang)
{
  if (lang == "de")
    return "MPlayer spielt: " + file + "\n\nZu diesem Titel wurden keine IMDb-Daten gefunden.\n";
  return "MPlayer is playing: " + file + "\n\nNo IMDb data found for this title.\n";
}

} // namespace cinetrove::answer
