// accuracy.cc: how often the engine names the right programme, from the
// title alone and with the context an EPG sends, over the invented dataset.
//
//   accuracy DB [N]
//
// Draws N films, TV films and series (and N/4 episodes) from the index,
// writes each as a broadcaster would (its German or its own title, now and
// then decorated; a facts line "Spielfilm, USA 1962" or an episode's title
// or numbers as short text; a description naming two of its cast; a slot
// of its runtime, longer on commercial channels) and looks it up both ways.
// Prints the top-1 accuracy overall, for titles that share their name with
// another, and for episodes, the time of a lookup with context, and how
// many made-up programmes with misleading context found anything.
#include "mix.h"

#include "context.h"
#include "db.h"
#include "normalize.h"
#include "query.h"
#include "schema.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using cinetrove::context::Event;
using cinetrove::query::Details;

struct Score {
  size_t n = 0, title_only = 0, context = 0;
  void add(bool a, bool b)
  {
    ++n;
    title_only += a;
    context += b;
  }
  void print(const char *what) const
  {
    if (!n)
      return;
    std::printf("%-34s %5zu   title only %5.1f%%   with context %5.1f%%\n", what, n, 100.0 * double(title_only) / double(n),
                100.0 * double(context) / double(n));
  }
};

std::vector<uint32_t> sample(cinetrove::Db &db, const char *where, size_t n)
{
  std::string sql = std::string("SELECT id FROM titles WHERE ") + where + " ORDER BY (id * 2654435761) % 1000003 LIMIT " +
                    std::to_string(n);
  cinetrove::Stmt st(db, sql.c_str());
  std::vector<uint32_t> ids;
  while (st.step())
    ids.push_back(uint32_t(st.int64(0)));
  return ids;
}

// The title as an EPG sends it, and what it tells besides.
Event broadcast(const Details &d, uint64_t seed, std::string &title)
{
  bool de = !d.local.empty() && mix(seed) % 10 < 7;
  title = de ? d.local : d.title;
  switch (mix(seed + 1) % 8) {
    case 0: title = "Spielfilm: " + title; break;
    case 1: title += " (Wh.)"; break;
    case 2: title += " HD"; break;
    default: break;
  }
  Event e;
  bool series = d.type == cinetrove::schema::kSeries || d.type == cinetrove::schema::kMiniSeries;
  const char *kind = series ? "Krimiserie" : d.type == cinetrove::schema::kTvMovie ? "Fernsehfilm" : "Spielfilm";
  if (d.y1)
    e.shorttext = std::string(kind) + ", USA " + std::to_string(d.y1);
  else
    e.shorttext = kind;
  e.description = "Ein Abend voller Spannung.";
  if (d.cast.size() >= 2)
    e.description += " Mit " + d.cast[0].name + " und " + d.cast[1].name + ".";
  if (d.runtime > 0)
    e.duration = long(d.runtime) * 60 * (mix(seed + 2) % 2 ? 125 : 102) / 100;
  return e;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: accuracy DB [N]\n");
    return 1;
  }
  size_t n = argc > 2 ? size_t(std::atol(argv[2])) : 2000;
  cinetrove::Db db(argv[1], SQLITE_OPEN_READONLY);
  cinetrove::query::Index idx(argv[1]);
  Score all, namesakes, episodes;
  std::vector<double> us;

  for (uint32_t id : sample(db, "type IN (1, 2, 3, 4) AND votes > 0", n)) {
    auto d = idx.details(id);
    if (!d)
      continue;
    std::string title;
    Event e = broadcast(*d, id, title);
    auto plain = idx.find(title);
    auto t0 = std::chrono::steady_clock::now();
    auto ctx = idx.find(title, cinetrove::context::read(e));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    bool a = plain && plain->best.id == id, b = ctx && ctx->best.id == id;
    all.add(a, b);
    if (plain && !plain->others.empty())
      namesakes.add(a, b);
  }

  // Episodes: the series' title, the episode's title or numbers as short text.
  for (uint32_t id : sample(db, "type = 11 AND title NOT LIKE 'Episode #%'", n / 4)) {
    auto d = idx.details(id);
    if (!d || !d->episode_of)
      continue;
    const auto &of = *d->episode_of;
    Event e;
    bool numbers = mix(id) % 3 == 0 && of.season && of.episode;
    e.shorttext = numbers ? "Staffel " + std::to_string(of.season) + ", Folge " + std::to_string(of.episode) : d->title;
    std::string title = !of.local.empty() && mix(id + 1) % 2 ? of.local : of.title;
    auto plain = idx.find(title);
    auto t0 = std::chrono::steady_clock::now();
    auto ctx = idx.find(title, cinetrove::context::read(e));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    episodes.add(plain && plain->best.id == id, ctx && ctx->best.id == id);
  }

  // Programmes no index has, with context that names a year, a kind, cast.
  size_t guesses = 0, made_up = 0;
  const char *kNone[] = {"Tagesschau", "Wetter", "Sportschau", "Markus Lanz", "Teleshopping", "Nachrichten",
                         "heute journal", "Fußball: Bundesliga", "Brisant", "Wetter vor acht"};
  for (const char *t : kNone)
    for (const char *st : {"Spielfilm, USA 1962", "Folge 12", "Staffel 3, Folge 5", "Krimiserie, D 2019"}) {
      Event e;
      e.shorttext = st;
      e.description = "Mit Peter Lorre und Anna Magnani.";
      e.duration = 90 * 60;
      guesses += bool(idx.find(t, cinetrove::context::read(e)));
      ++made_up;
    }

  std::sort(us.begin(), us.end());
  std::printf("top-1 accuracy over invented records (%s)\n", argv[1]);
  all.print("films, TV films and series");
  namesakes.print("  of them sharing their name");
  episodes.print("episodes (series + short text)");
  if (!us.empty())
    std::printf("find() with context: median %.0f us, p99 %.0f us\n", us[us.size() / 2],
                us[std::min(us.size() - 1, us.size() * 99 / 100)]);
  std::printf("made-up programmes with misleading context that found a title: %zu of %zu\n", guesses, made_up);
  return 0;
}
