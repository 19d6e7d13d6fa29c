// lookup.cc: one lookup, and the run of the search script around it.
#include "lookup.h"

#include "alarm.h"
#include "answer.h"
#include "fsutil.h"
#include "importer.h"
#include "choices.h"
#include "mplayer.h"
#include "output.h"
#include "overrides.h"
#include "query.h"
#include "schema.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace cinetrove::lookup {

namespace {

// The status a run ends with if its time is up; raised once an answer is
// on disk. Signal handlers can share nothing but this.
volatile std::sig_atomic_t status_on_timeout = 1;

void on_alarm(int)
{
  _exit(status_on_timeout);
}

using Clock = std::chrono::steady_clock;

// The caller's own bound on the run, CINETROVE_DEADLINE_MS, is honoured
// within these limits; we end a margin before it, as it counts our start
// and exit too.
constexpr long least_deadline_ms = 100;
constexpr long most_deadline_ms = 86400000;
// What the run still does after the online step: remember its outcome in
// the cache and write the answer and the picture.
constexpr long after_online_ms = 250;
// Less is not worth a request: the online step is left out.
constexpr long least_online_ms = 100;

long ms_until(Clock::time_point t)
{
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count());
}

// How long this run may take: the `timeout` setting, kept below the
// caller's deadline whatever the settings say.
long bound_ms(const Config &cfg, std::ostream &err)
{
  long bound = cfg.timeout * 1000;
  const char *env = std::getenv("CINETROVE_DEADLINE_MS");
  if (!env || !*env)
    return bound;
  char *end = nullptr;
  errno = 0;
  long deadline = std::strtol(env, &end, 10);
  if (errno || *end || deadline < least_deadline_ms || deadline > most_deadline_ms) {
    err << "cinetrove: CINETROVE_DEADLINE_MS is not a number of milliseconds from " << least_deadline_ms << " to "
        << most_deadline_ms << "; ignored\n";
    return bound;
  }
  return std::min(bound, deadline - std::clamp(deadline / 10, 50L, 1000L));
}

// Arms the alarm that ends the run BOUND ms from now; returns that end.
// An alarm survives exec: when the lean program handed over to us, its
// end stands, so the hand-over gives no extra time.
Clock::time_point arm(long bound)
{
  Clock::time_point now = Clock::now();
  itimerval want = {}, had = {};
  want.it_value.tv_sec = bound / 1000;
  want.it_value.tv_usec = (bound % 1000) * 1000;
  setitimer(ITIMER_REAL, &want, &had);
  long long had_us = static_cast<long long>(had.it_value.tv_sec) * 1000000 + had.it_value.tv_usec;
  if (had_us > 0 && had_us < static_cast<long long>(bound) * 1000) {
    setitimer(ITIMER_REAL, &had, nullptr);
    return now + std::chrono::microseconds(had_us);
  }
  return now + std::chrono::milliseconds(bound);
}

// The online step within what is left of the run: its budget ends before
// the alarm does, so a failure is remembered and the next lookup does not
// wait for a dead service again.
Fetch within(const Fetch &fetch, Clock::time_point end)
{
  if (!fetch)
    return fetch;
  return [fetch, end](const Config &cfg, const std::string &id, bool want_poster, std::ostream &err) {
    long left = ms_until(end) - after_online_ms;
    if (left < least_online_ms) {
      err << "cinetrove: online lookup left out: the run's time is nearly up\n";
      return online::Extras{};
    }
    if (left >= cfg.online_timeout_ms)
      return fetch(cfg, id, want_poster, err);
    Config capped = cfg;
    capped.online_timeout_ms = left;
    return fetch(capped, id, want_poster, err);
  };
}

// The page and the one stderr line when no index can answer: the
// administrator's command goes to stderr (and the journal), never on the TV.
Result without_index(const Config &cfg, const answer::Page &page, const std::string *damage, std::ostream &err)
{
  const std::string &db = cfg.database;
  std::string dir = fs::dir_of(db);
  struct stat st;
  Result r;
  r.status = damage ? Status::Damaged : Status::NoIndex;
  std::string what = damage ? "the index is damaged (" + *damage + ")" : "no index yet";
  answer::NoIndex why = damage ? answer::NoIndex::Damaged : answer::NoIndex::Tonight;
  if (fs::lock_held(index::lock_path(db))) {
    why = answer::NoIndex::Building;
    err << "cinetrove: " << db << ": " << what << "; an update is building it now\n";
  }
  else if (stat(dir.c_str(), &st) != 0)
    err << "cinetrove: " << db << ": no index, and the folder " << dir << " does not exist (see `cinetrove-imdb check`)\n";
  else
    err << "cinetrove: " << db << ": " << what << "; " << (damage ? "the next update rebuilds it" : "tonight's update builds it")
        << ", or now: " << index::kUpdateCommand << "\n";
  r.text = answer::no_index(page, why);
  return r;
}

// The corrections that apply to a request: the viewer's stored choice
// wins over the overrides file, which wins over the ranking.
struct Corrections {
  std::vector<overrides::Line> chosen, overridden;
  const overrides::Line *stored = nullptr, *override = nullptr;
};

Corrections corrections(const Config &cfg, const Request &req, const context::Hints &hints, std::ostream &err)
{
  Corrections c;
  std::vector<overrides::Key> keys = overrides::tries(req.title, req.event.shorttext, hints.year);
  if (keys.empty())
    return c;
  c.overridden = overrides::load(cfg.overrides, false, err);
  c.override = overrides::find(c.overridden, keys);
  // What MPlayer plays is no broadcast: choices are made on EPG pages only.
  if (!req.title_line) {
    c.chosen = choices::load(cfg.choices, err);
    c.stored = overrides::find(c.chosen, keys);
  }
  return c;
}

// The page the viewer sees before a digit, and what it rests on.
struct Seen {
  std::vector<std::pair<uint32_t, std::string>> candidates;  ///< ID and the title it matched under
  uint32_t baseline = 0;  ///< what the overrides or the ranking answer
  const overrides::Line *stored = nullptr;
  uint32_t top = 0;
  bool declined = false;  ///< "not in IMDb" by the viewer's choice
  bool chosen = false;    ///< answered from a choice
  std::vector<answer::Alternative> others;
};

// The titles a page lists besides TOP: the override's, then the ranking's.
std::vector<answer::Alternative> others_of(query::Index &idx, const Seen &s, uint32_t top)
{
  std::vector<answer::Alternative> out;
  for (const auto &[id, matched] : s.candidates)
    if (id != top && out.size() < 5)
      if (std::optional<query::Details> b = idx.brief(id))
        out.push_back({std::move(*b), matched});
  return out;
}

Seen seen(query::Index &idx, const Request &req, const context::Hints &hints, const Corrections &fixes,
          std::ostream &err)
{
  Seen s;
  std::optional<query::Match> m = idx.find(req.title, hints);
  auto add = [&s](uint32_t id, const std::string &matched) {
    if (std::none_of(s.candidates.begin(), s.candidates.end(), [id](const auto &c) { return c.first == id; }))
      s.candidates.push_back({id, matched});
  };
  if (fixes.override && fixes.override->id)
    add(fixes.override->id, "");
  if (m) {
    add(m->best.id, m->best.matched);
    for (const auto &o : m->others)
      add(o.id, o.matched);
  }
  s.baseline = fixes.override ? fixes.override->id : m ? m->best.id : 0;
  s.top = s.baseline;
  if (const overrides::Line *c = fixes.stored) {
    // A choice of a title the index no longer has is left aside.
    if (c->id && !idx.brief(c->id))
      err << "cinetrove: " << answer::imdb_id(c->id) << " (your choice in line " << c->number
          << ") is not in the index; not used\n";
    else {
      s.stored = c;
      s.top = c->id;
      s.declined = !c->id;
      s.chosen = true;
    }
  }
  s.others = others_of(idx, s, s.top);
  return s;
}

// What a choice on the page S is kept under: the choice that made the page,
// else the title with the short text for a series, an episode or a short
// text that names one, else the title with the year the EPG gives.
overrides::Subject subject_for(query::Index &idx, const Request &req, const context::Hints &h, const Seen &s)
{
  if (s.stored)
    return s.stored->subject;
  std::optional<query::Details> top = idx.brief(s.top);
  int type = top ? top->type : 0;
  bool series = type == schema::kSeries || type == schema::kMiniSeries || type == schema::kEpisode;
  overrides::Subject subject;
  subject.title = req.title;
  if (!req.event.shorttext.empty() && (series || !h.episode_title.empty() || h.season || h.episode))
    subject.shorttext = req.event.shorttext;
  else
    subject.year = h.year;
  return subject;
}

// What a digit changes in the choices: ID 0 "not in IMDb", nullopt: the
// choice is dropped.
struct Change {
  overrides::Subject subject;
  std::optional<uint32_t> id;
};

// The viewer's digit on the page S: S becomes the page to answer with, and
// the result says what to remember (nothing for a digit the page does not
// offer). Choosing what the page would show without choices drops the
// choice, so every choice can be undone from the remote.
std::optional<Change> choose(query::Index &idx, const Request &req, const context::Hints &h, Seen &s)
{
  int n = req.choice;
  if (n < 0 || (n > 0 && size_t(n) > s.others.size()))
    return std::nullopt;
  Change c{subject_for(idx, req, h, s), std::nullopt};
  if (n == 0) {
    c.id = 0;
    s.top = 0;
    s.declined = s.chosen = true;
  }
  else {
    uint32_t id = s.others[size_t(n) - 1].title.id;
    if (id != s.baseline)
      c.id = id;
    s.top = id;
    s.declined = false;
    s.chosen = c.id.has_value();
  }
  s.others = others_of(idx, s, s.top);
  return c;
}

void keep(const Config &cfg, const Change &c, std::ostream &err)
{
  try {
    choices::remember(cfg.choices, c.subject, c.id);
  }
  catch (const std::exception &e) {
    err << "cinetrove: this choice is answered but cannot be remembered: " << e.what() << "\n";
  }
}

} // namespace

bool has_provider(const Config &cfg)
{
  return !cfg.provider.empty() && cfg.provider != "none";
}

bool valid_keyword(std::string_view k)
{
  return k == "VDRPLUGIN" || k == "VDRPLUGIN_NOIMG" || k == "VDRPLUGIN_LIVE" || k == "VDRPLUGIN_LIVE_NOIMG";
}

namespace {

// What the index answers, before plot and poster, and what the viewer's
// digit changes in the choices.
struct Prepared {
  Result r;
  std::optional<query::Details> title;
  std::vector<answer::Alternative> others;
  answer::Page page;
  std::optional<Change> change;
};

Prepared prepare(const Config &cfg, const Request &req, std::ostream &err)
{
  Prepared p;
  p.page.lang = cfg.language();
  p.page.event_title = req.title_line ? "" : req.title;
  p.page.choosable = !req.title_line;
  // The broadcaster's text goes on the page only where no plot replaces it.
  p.page.broadcaster = req.event.description;
  context::Hints hints = context::read(req.event);
  Corrections fixes = corrections(cfg, req, hints, err);
  if (!fixes.stored && fixes.override && fixes.override->id == 0)
    return p;
  bool index_read = false;  // what fails before this is the index's fault
  try {
    query::Index idx(cfg.database);
    query::Index::DataDates dates = idx.data_dates();
    p.page.dataset_date = p.r.dataset_date = dates.titles;
    p.page.ratings_date = dates.ratings;
    Seen s = seen(idx, req, hints, fixes, err);
    if (!s.top && !s.declined)
      return p;
    p.change = choose(idx, req, hints, s);
    p.page.chosen = s.chosen;
    p.others = std::move(s.others);
    if (s.declined) {
      p.r.status = Status::Declined;
      p.r.text = answer::not_in_imdb(p.others, p.page);
      return p;
    }
    p.title = idx.details(s.top);
    if (!p.title) {
      err << "cinetrove: " << answer::imdb_id(s.top) << " (from the overrides) is not in the index\n";
      p.change.reset();
      return p;
    }
    index_read = true;
    p.r.status = Status::Found;
    p.r.text = answer::format(*p.title, p.others, p.page);
  }
  catch (const query::MissingIndex &) {
    p.r = without_index(cfg, p.page, nullptr, err);
  }
  catch (const std::exception &e) {
    if (!index_read) {
      std::string damage = e.what();
      p.r = without_index(cfg, p.page, &damage, err);
      return p;
    }
    err << "cinetrove: " << e.what() << "\n";
    p.r.status = Status::NotFound;
    p.change.reset();
  }
  return p;
}

// Plot and poster from the provider, for an answer the index found.
Result finish(const Config &cfg, Prepared p, bool want_poster, std::ostream &err, const Online &extras,
              const std::function<void(const std::string &)> &early)
{
  if (p.r.status != Status::Found || !(extras.cached || extras.fetch) || !has_provider(cfg))
    return std::move(p.r);
  std::string imdb = answer::imdb_id(p.title->id);
  std::optional<online::Extras> x;
  if (extras.cached)
    x = extras.cached(cfg, imdb, want_poster, err);
  // Only a request can be slow, so only then is the answer written early.
  // The lean program hands over inside cached(), before that.
  if (!x && extras.fetch) {
    if (early)
      early(p.r.text);
    x = extras.fetch(cfg, imdb, want_poster, err);
  }
  if (x && !x->plot.empty()) {
    p.page.plot = x->plot;
    p.r.text = answer::format(*p.title, p.others, p.page);
  }
  if (x)
    p.r.poster = std::move(x->poster_jpeg);
  return std::move(p.r);
}

} // namespace

Result run(const Config &cfg, const Request &req, bool want_poster, std::ostream &err, const Online &extras,
           const std::function<void(const std::string &)> &early)
{
  Prepared p = prepare(cfg, req, err);
  std::optional<Change> change = std::move(p.change);
  Result r = finish(cfg, std::move(p), want_poster, err, extras, early);
  // Last, once nothing can hand the run over to the full engine, which
  // would otherwise apply the digit a second time.
  if (change)
    keep(cfg, *change, err);
  return r;
}

int choice_from_env(std::ostream &err)
{
  const char *v = std::getenv("CINETROVE_CHOICE");
  if (!v || !*v)
    return -1;
  if (v[0] >= '0' && v[0] <= '9' && !v[1])
    return v[0] - '0';
  err << "cinetrove: CINETROVE_CHOICE is not one digit; ignored\n";
  return -1;
}

namespace {

// What the script asks: what MPlayer plays is no EPG programme, so its
// title alone; otherwise the EPG title with its context and the viewer's digit.
Request request_for(std::string_view title, const context::Event &event, const std::optional<std::string> &playing,
                    std::ostream &err)
{
  Request req;
  if (playing) {
    req.title = mplayer::title_from_file(*playing);
    req.title_line = true;
  }
  else {
    req.title = std::string(title);
    req.event = event;
    req.choice = choice_from_env(err);
  }
  return req;
}

void write_poster(const std::string &path, const std::string &poster, std::ostream &err)
{
  AlarmBlock hold;
  try {
    output::write_atomic(path, poster);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "\n";  // the answer stands without its picture
  }
}

} // namespace

int script(const Config &cfg, std::string_view title, std::string_view keyword, const context::Event &event,
           const Paths &paths, std::ostream &err, const Online &extras)
{
  if (!valid_keyword(keyword)) {
    err << "usage: cinetrove.sh TITLE VDRPLUGIN|VDRPLUGIN_NOIMG|VDRPLUGIN_LIVE|VDRPLUGIN_LIVE_NOIMG\n";
    return 1;
  }
  // VDR's main loop waits for us: whatever hangs, the run ends in time.
  struct sigaction sa = {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  Clock::time_point end = arm(bound_ms(cfg, err));
  Online bounded{extras.cached, within(extras.fetch, end)};
  // A picture of an earlier run must never be filed with this answer, not
  // even when time runs out before the end.
  output::remove(paths.image);

  bool live = keyword.substr(0, 14) == "VDRPLUGIN_LIVE";
  bool want_image = keyword == "VDRPLUGIN" || keyword == "VDRPLUGIN_LIVE";
  std::optional<std::string> playing;
  if (!live)
    playing = mplayer::playing_file(paths.proc);
  int found_status = playing ? 2 : 0;

  auto write = [&](const std::string &text) {
    AlarmBlock hold;
    output::write_atomic(paths.moviedata, text);
    status_on_timeout = found_status;
  };
  std::string poster;
  try {
    Result r = run(cfg, request_for(title, event, playing, err), want_image, err, bounded, write);
    if (r.status == Status::NotFound && !playing)
      return 1;
    if (r.status == Status::NotFound) {
      answer::Page page;
      page.lang = cfg.language();
      page.dataset_date = r.dataset_date;
      r.text = answer::mplayer_unknown(playing->substr(playing->rfind('/') + 1), page);
    }
    write(r.text);
    poster = std::move(r.poster);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "\n";
    return 1;
  }
  if (want_image && !poster.empty())
    write_poster(paths.image, poster, err);
  return found_status;
}

} // namespace cinetrove::lookup
