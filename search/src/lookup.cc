// lookup.cc: one lookup, and the run of the search script around it.
#include "lookup.h"

#include "answer.h"
#include "mplayer.h"
#include "output.h"
#include "overrides.h"
#include "query.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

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
  long timeout = std::max(1L, cfg.timeout);
  struct sigaction sa = {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  // An alarm survives exec: when the lean program handed over to us, its
  // deadline stands, so the hand-over gives no extra time.
  unsigned left = alarm(unsigned(timeout));
  if (left > 0 && left < unsigned(timeout))
    alarm(left);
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
    Result r = run(cfg, playing ? mplayer::title_from_file(*playing) : std::string(title), want_image, err, extras, write);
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
