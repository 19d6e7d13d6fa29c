// lookup.cc: one lookup, and the run of the search script around it.
#include "lookup.h"

#include "answer.h"
#include "mplayer.h"
#include "output.h"
#include "overrides.h"
#include "query.h"

#include <signal.h>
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

// Holds the alarm off while a file is written, so no temporary is left.
class AlarmBlock {
public:
  AlarmBlock()
  {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGALRM);
    sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~AlarmBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
  sigset_t old_;
};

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

} // namespace

bool has_provider(const Config &cfg)
{
  return !cfg.provider.empty() && cfg.provider != "none";
}

bool valid_keyword(std::string_view k)
{
  return k == "VDRPLUGIN" || k == "VDRPLUGIN_NOIMG" || k == "VDRPLUGIN_LIVE" || k == "VDRPLUGIN_LIVE_NOIMG";
}

Result run(const Config &cfg, std::string_view title, bool want_poster, std::ostream &err, const Online &extras,
           const std::function<void(const std::string &)> &early)
{
  Result r;
  std::string lang = cfg.language();
  std::optional<overrides::Entry> ov = overrides::find(cfg.overrides, title, err);
  if (ov && ov->id == 0)
    return r;
  try {
    query::Index idx(cfg.database);
    uint32_t id = 0;
    std::vector<query::Details> others;
    if (ov)
      id = ov->id;
    else if (std::optional<query::Match> m = idx.find(title)) {
      id = m->best.id;
      for (const auto &o : m->others)
        if (auto b = idx.brief(o.id))
          others.push_back(*b);
    }
    if (!id)
      return r;
    std::optional<query::Details> d = idx.details(id);
    if (!d) {
      err << "cinetrove: " << answer::imdb_id(id) << " (from the overrides) is not in the index\n";
      return r;
    }
    std::string date = idx.dataset_date();
    r.status = Status::Found;
    r.text = answer::format(*d, others, "", date, lang);
    if ((extras.cached || extras.fetch) && has_provider(cfg)) {
      std::string imdb = answer::imdb_id(id);
      std::optional<online::Extras> x;
      if (extras.cached)
        x = extras.cached(cfg, imdb, want_poster, err);
      // Only a request can be slow, so only then is the answer written
      // early. The lean program hands over inside cached(), before that.
      if (!x && extras.fetch) {
        if (early)
          early(r.text);
        x = extras.fetch(cfg, imdb, want_poster, err);
      }
      if (x && !x->plot.empty())
        r.text = answer::format(*d, others, x->plot, date, lang);
      if (x)
        r.poster = std::move(x->poster_jpeg);
    }
  }
  catch (const query::MissingIndex &e) {
    err << "cinetrove: " << e.what() << "\n";
    r.status = Status::NoIndex;
    r.text = answer::no_index(lang);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "\n";
    r.status = Status::NotFound;
  }
  return r;
}

int script(const Config &cfg, std::string_view title, std::string_view keyword, const Paths &paths, std::ostream &err,
           const Online &extras)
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
    Result r = run(cfg, playing ? mplayer::title_from_file(*playing) : std::string(title), want_image, err, bounded, write);
    if (r.status == Status::NotFound && !playing)
      return 1;
    if (r.status == Status::NotFound)
      r.text = answer::mplayer_unknown(playing->substr(playing->rfind('/') + 1), cfg.language());
    write(r.text);
    poster = std::move(r.poster);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "\n";
    return 1;
  }
  if (want_image && !poster.empty()) {
    AlarmBlock hold;
    try {
      output::write_atomic(paths.image, poster);
    }
    catch (const std::exception &e) {
      err << "cinetrove: " << e.what() << "\n";  // the answer stands without its picture
    }
  }
  return found_status;
}

} // namespace cinetrove::lookup
