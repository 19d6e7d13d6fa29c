// online.cc: plot and poster for a matched title from the disk cache, and
// the decisions around it: when to ask again, what to tell the user. The
// network itself is in online_fetch.cc, so this part needs no libcurl.
#include "online.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cache.h"
#include "normalize.h"
#include "online_provider.h"

namespace cinetrove::online {

namespace {

// Without a cache to remember a failure a dead service would cost the
// whole budget on every lookup; a healthy one answers well within this.
constexpr long unremembered_budget_ms = 1000;

bool printable(const std::string &s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

// As a URL carries it: everything but letters, digits and -._~ as %XX.
std::string url_escaped(const std::string &s)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string e;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      e += char(c);
    else {
      e += '%';
      e += hex[c >> 4];
      e += hex[c & 15];
    }
  }
  return e;
}

// The key must never leave through a message, whatever a server or libcurl
// chose to echo.
std::string scrub(std::string msg, const std::string &secret)
{
  if (secret.empty())
    return msg;
  for (const std::string &s : {secret, url_escaped(secret)})
    for (size_t at; (at = msg.find(s)) != std::string::npos;)
      msg.replace(at, s.size(), "***");
  return msg;
}

// One call of fetch() or cached(): the settings it runs under, the cache if
// there is one, and what went wrong on the way. Without NET every step that
// would need the network marks the run as unsettled instead.
class Lookup {
public:
  Lookup(const Config &cfg, const Source &src, const Provider *net, const std::string &id)
    : net_(net), secret_(src.secret), id_(id), key_(id + "." + src.tag), now_(::time(nullptr))
  {
    // The settings reader keeps each within its range; the run's time bound
    // may have lowered the budget below the setting's least.
    long budget_ms = std::max(1L, cfg.online_timeout_ms);
    ttl_ = cfg.cache_ttl_days * 86400;
    fail_ttl_ = cfg.cache_fail_minutes * 60;
    // Without a cache the lookup still works, only without memory.
    try {
      cache_.emplace(cfg.cache_dir, size_t(cfg.cache_max_mb) << 20);
      entry_ = cache_->load(key_).value_or(Entry{});
      forgetful_ = cache_->unwritable();
    }
    catch (const std::exception &e) {
      forgetful_ = e.what();
    }
    // The service is still asked, a healthy one still gives plot and
    // poster, but a dead one costs only the short budget each time.
    if (!forgetful_.empty())
      budget_ms = std::min(budget_ms, unremembered_budget_ms);
    budget_ms_ = budget_ms;
    deadline_ = Clock::now() + std::chrono::milliseconds(budget_ms);
  }

  /// The cached answer while it is fresh, else the provider's, else the
  /// stale one. A recent failure stands in for asking again.
  std::string plot()
  {
    bool fresh = within(entry_.fetched, ttl_);
    if (!fresh && within(entry_.failed, fail_ttl_)) {
      long mins = long((entry_.failed + fail_ttl_ - now_ + 59) / 60);
      problems_.push_back("not asked again for " + std::to_string(mins) + " min after a failure: " + entry_.reason);
    }
    else if (!fresh && !net_)
      unsettled_ = true;
    else if (!fresh) {
      asking();
      Answer a = net_->lookup(id_, deadline_);
      // Both go into the cache file and on to a screen.
      a.plot = norm::shown_text(a.plot);
      a.error = norm::shown_text(scrub(a.error, secret_));
      if (a.outcome == Answer::failed) {
        // Keep what an older answer had: stale beats nothing.
        entry_.failed = now_;
        entry_.reason = a.error;
      }
      else {
        if (a.poster_url != entry_.poster_url && cache_)
          cache_->drop_poster(key_);
        entry_.plot = a.plot;
        entry_.poster_url = a.poster_url;
        entry_.poster_failed = 0;
        // Found with a part missing (the English fallback failed): use it,
        // and ask again once the failure has expired.
        bool partial = a.outcome == Answer::found && !a.error.empty();
        entry_.fetched = partial ? 0 : now_;
        entry_.failed = partial ? now_ : 0;
        entry_.reason = partial ? a.error : "";
      }
      if (!a.error.empty())
        problems_.push_back(a.error);
      save();
    }
    return entry_.plot;
  }

  /// The poster of the answer plot() settled on, from the cache or the network.
  std::string poster()
  {
    if (entry_.poster_url.empty())
      return "";
    if (cache_) {
      if (auto jpeg = cache_->poster(key_))
        return *jpeg;
    }
    if (within(entry_.poster_failed, fail_ttl_)) {
      problems_.push_back("poster not asked again after a failure: " + entry_.poster_reason);
      return "";
    }
    if (!net_) {
      unsettled_ = true;
      return "";
    }
    asking();
    http::Response r = net_->poster(entry_.poster_url, deadline_);
    std::string why;
    if (!r.error.empty())
      why = "poster: " + norm::shown_text(scrub(r.error, secret_));
    else if (r.status != 200)
      why = "poster: " + http_failure(r.status, "");
    else if (!Cache::is_jpeg(r.body))
      why = "the poster is not a JPEG";
    if (!why.empty()) {
      entry_.poster_failed = now_;
      entry_.poster_reason = why;
      problems_.push_back(why);
      save();
      return "";
    }
    if (cache_) {
      try {
        cache_->store_poster(key_, r.body);
        dirty_ = true;
      }
      catch (const std::exception &e) {
        problems_.push_back(e.what());
      }
    }
    return std::move(r.body);
  }

  /// Keeps the cache within its size once something was written.
  void finish()
  {
    if (cache_ && dirty_)
      cache_->evict();
  }

  std::vector<std::string> &problems() { return problems_; }
  bool unsettled() const { return unsettled_; }

private:
  bool within(time_t t, time_t span) const { return t > 0 && now_ >= t && now_ - t < span; }

  // Before a request: say once why its outcome will be forgotten.
  void asking()
  {
    if (forgetful_.empty() || told_forgetful_)
      return;
    told_forgetful_ = true;
    problems_.push_back("failures cannot be remembered (" + forgetful_ + "), so every lookup asks again, for at most " +
                        std::to_string(budget_ms_) + " ms");
  }

  void save()
  {
    if (!cache_)
      return;
    try {
      cache_->store(key_, entry_);
      dirty_ = true;
    }
    catch (const std::exception &e) {
      problems_.push_back(e.what());
    }
  }

  const Provider *net_;
  std::string secret_;
  std::string id_;
  std::string key_;
  time_t now_;
  long budget_ms_ = 0;
  Clock::time_point deadline_;
  time_t ttl_ = 0;
  time_t fail_ttl_ = 0;
  std::optional<Cache> cache_;
  Entry entry_;
  bool dirty_ = false;
  bool unsettled_ = false;
  std::string forgetful_;  ///< why the cache cannot take what we learn; empty when it can
  bool told_forgetful_ = false;
  std::vector<std::string> problems_;
};

// One line, whatever a server put into its messages.
std::string one_line(const std::string &line)
{
  std::string s = norm::shown_text(line);
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  if (s.size() > 400)
    s = s.substr(0, 400) + "...";
  return s;
}

std::string trim(const std::string &s)
{
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

bool valid_imdb_id(const std::string &id)
{
  if (id.size() < 4 || id.size() > 12 || id.compare(0, 2, "tt") != 0)
    return false;
  return std::all_of(id.begin() + 2, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string http_failure(long status, const std::string &detail)
{
  std::string s = "HTTP " + std::to_string(status);
  return detail.empty() ? s : s + " (" + detail + ")";
}

std::optional<Source> configured_source(const Config &cfg)
{
  std::string name = cfg.get("provider", "none");
  Source src;
  if (name == "none" || name.empty())
    return std::nullopt;
  if (name == "omdb")
    src = {"OMDb", "omdb", cfg.get("omdb_key")};  // English only: one entry whatever the labels
  else if (name == "tmdb")
    src = {"TMDB", "tmdb-" + cfg.language(), cfg.get("tmdb_token")};
  else
    throw std::runtime_error("unknown provider \"" + name + "\" (use none, omdb or tmdb)");
  if (src.secret.empty())
    return std::nullopt;
  // A key with blanks or control characters would break the request (or
  // smuggle a header); say so without showing it.
  if (!printable(src.secret))
    throw std::runtime_error("the " + src.name + " key in the config file contains blanks or control characters");
  return src;
}

std::optional<Extras> settle(const Config &cfg, const std::string &imdb_id, bool want_poster,
                             const Provider *net, std::ostream &err)
{
  Extras x;
  std::optional<Source> src;
  std::vector<std::string> problems;
  try {
    src = configured_source(cfg);
    if (!src)
      return x;
    if (!valid_imdb_id(imdb_id))
      throw std::runtime_error("\"" + imdb_id + "\" is not an IMDb ID (tt and digits)");
    Lookup run(cfg, *src, net, imdb_id);
    try {
      // The record on disk may hold text from anywhere: clean it as well.
      x.plot = trim(norm::shown_text(run.plot()));
      if (want_poster)
        x.poster_jpeg = run.poster();
      run.finish();
    }
    catch (const std::exception &e) {
      run.problems().push_back(e.what());
    }
    // Whoever goes to the network next reports for the whole lookup.
    if (run.unsettled())
      return std::nullopt;
    problems = std::move(run.problems());
  }
  catch (const std::exception &e) {
    problems.push_back(e.what());
  }
  if (problems.empty())
    return x;
  bool no_poster = want_poster && x.poster_jpeg.empty();
  std::string what = x.plot.empty() ? (no_poster ? "no plot or poster" : "no plot") : (no_poster ? "no poster" : "note");
  std::string line = "cinetrove: online lookup";
  if (src)
    line += " at " + src->name;
  line += ": " + what + " for " + (valid_imdb_id(imdb_id) ? imdb_id : std::string("this title")) + ": ";
  for (size_t i = 0; i < problems.size(); ++i)
    line += (i ? "; " : "") + problems[i];
  err << one_line(scrub(line, src ? src->secret : "")) << '\n';
  return x;
}

std::optional<Extras> cached(const Config &cfg, const std::string &imdb_id, bool want_poster, std::ostream &err)
{
  return settle(cfg, imdb_id, want_poster, nullptr, err);
}

} // namespace cinetrove::online
