// online.cc: plot and poster for a matched title, from the disk cache when
// it can, else from the configured provider within a fixed time budget.
#include "online.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <memory>
#include <stdexcept>
#include <curl/curl.h>

#include "cache.h"
#include "online_provider.h"

namespace cinetrove::online {

namespace {

constexpr long default_budget_ms = 3000;
constexpr long min_left_ms = 50;   // less than this is not worth a connection
constexpr size_t max_poster_bytes = 8 << 20;

bool printable(const std::string &s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

// The key must never leave through a message, whatever a server or libcurl
// chose to echo.
std::string scrub(std::string msg, const std::string &secret)
{
  if (secret.empty())
    return msg;
  std::unique_ptr<char, void (*)(void *)> esc(curl_easy_escape(nullptr, secret.c_str(), int(secret.size())), curl_free);
  for (std::string s : {secret, std::string(esc ? esc.get() : "")}) {
    if (s.empty())
      continue;
    for (size_t at; (at = msg.find(s)) != std::string::npos;)
      msg.replace(at, s.size(), "***");
  }
  return msg;
}

} // namespace

bool valid_imdb_id(const std::string &id)
{
  if (id.size() < 4 || id.size() > 12 || id.compare(0, 2, "tt") != 0)
    return false;
  return std::all_of(id.begin() + 2, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string base_url(const Config &cfg, const std::string &key, const std::string &fallback)
{
  std::string b = cfg.get(key, fallback);
  while (!b.empty() && b.back() == '/')
    b.pop_back();
  return b;
}

std::string http_failure(long status, const std::string &detail)
{
  std::string s = "HTTP " + std::to_string(status);
  return detail.empty() ? s : s + " (" + detail + ")";
}

http::Response bounded_get(const std::string &url, std::vector<std::string> headers,
                           Clock::time_point deadline, size_t max_bytes)
{
  long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  if (left < min_left_ms) {
    http::Response r;
    r.error = "no time left in the online budget";
    return r;
  }
  http::Options opt;
  opt.connect_timeout_ms = left;
  opt.total_timeout_ms = left;
  opt.headers = std::move(headers);
  opt.max_body_bytes = max_bytes;
  return http::get(url, opt);
}

std::unique_ptr<Provider> make_provider(const Config &cfg)
{
  std::string name = cfg.get("provider", "none");
  std::unique_ptr<Provider> p;
  if (name == "none" || name.empty())
    return nullptr;
  if (name == "omdb")
    p = make_omdb(cfg);
  else if (name == "tmdb")
    p = make_tmdb(cfg);
  else
    throw std::runtime_error("unknown provider \"" + name + "\" (use none, omdb or tmdb)");
  // A key with blanks or control characters would break the request (or
  // smuggle a header); say so without showing it.
  if (p && !printable(p->secret()))
    throw std::runtime_error("the " + p->name() + " key in the config file contains blanks or control characters");
  return p;
}

Extras fetch(const Config &cfg, const std::string &imdb_id, bool want_poster, std::ostream &err)
{
  Extras x;
  std::unique_ptr<Provider> provider;
  std::string secret;
  std::vector<std::string> problems;
  bool got_plot = false;
  try {
    provider = make_provider(cfg);
    if (!provider)
      return x;
    secret = provider->secret();
    if (!valid_imdb_id(imdb_id))
      throw std::runtime_error("\"" + imdb_id + "\" is not an IMDb ID (tt and digits)");

    long budget_ms = std::clamp(cfg.get_int("online_timeout_ms", default_budget_ms), 100L, 10000L);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget_ms);
    time_t now = ::time(nullptr);
    time_t ttl = std::max(0L, cfg.get_int("cache_ttl_days", 7)) * 86400;
    time_t fail_ttl = std::max(0L, cfg.get_int("cache_fail_minutes", 10)) * 60;
    long max_mb = std::max(0L, cfg.get_int("cache_max_mb", 50));
    const std::string key = imdb_id + "." + provider->cache_tag();

    // Without a cache the lookup still works, only without memory.
    std::optional<Cache> cache;
    try {
      cache.emplace(cfg.get("cache_dir", "/var/cache/vdr/cinetrove/online"), size_t(max_mb) << 20);
    }
    catch (const std::exception &e) {
      problems.push_back(e.what());
    }
    bool dirty = false;
    auto save = [&](const Entry &e) {
      if (!cache)
        return;
      try {
        cache->store(key, e);
        dirty = true;
      }
      catch (const std::exception &ex) {
        problems.push_back(ex.what());
      }
    };

    Entry entry = cache ? cache->load(key).value_or(Entry{}) : Entry{};
    bool fresh = entry.fetched > 0 && now - entry.fetched < ttl && now >= entry.fetched;
    bool failed_lately = entry.failed > 0 && now - entry.failed < fail_ttl && now >= entry.failed;
    if (!fresh && failed_lately) {
      long mins = long((entry.failed + fail_ttl - now + 59) / 60);
      problems.push_back("not asked again for " + std::to_string(mins) + " min after a failure: " + entry.reason);
    }
    else if (!fresh) {
      Answer a = provider->lookup(imdb_id, deadline);
      if (a.outcome == Answer::failed) {
        // Keep what an older answer had: stale beats nothing.
        entry.failed = now;
        entry.reason = a.error;
        problems.push_back(a.error);
      }
      else {
        if (a.poster_url != entry.poster_url && cache)
          cache->drop_poster(key);
        entry.plot = a.plot;
        entry.poster_url = a.poster_url;
        entry.poster_failed = 0;
        if (a.error.empty() || a.outcome == Answer::not_found) {
          entry.fetched = now;
          entry.failed = 0;
          entry.reason.clear();
        }
        else {
          // Found, but a part is missing (the English fallback failed): use
          // it, and ask again once the failure has expired.
          entry.fetched = 0;
          entry.failed = now;
          entry.reason = a.error;
        }
        if (!a.error.empty())
          problems.push_back(a.error);
      }
      save(entry);
    }
    x.plot = entry.plot;
    got_plot = !x.plot.empty();

    if (want_poster && !entry.poster_url.empty()) {
      std::optional<std::string> jpeg = cache ? cache->poster(key) : std::nullopt;
      bool poster_failed_lately = entry.poster_failed > 0 && now - entry.poster_failed < fail_ttl &&
                                  now >= entry.poster_failed;
      if (jpeg)
        x.poster_jpeg = std::move(*jpeg);
      else if (poster_failed_lately)
        problems.push_back("poster not asked again after a failure: " + entry.poster_reason);
      else {
        http::Response r = bounded_get(entry.poster_url, {}, deadline, max_poster_bytes);
        std::string why;
        if (!r.error.empty())
          why = "poster: " + r.error;
        else if (r.status != 200)
          why = "poster: " + http_failure(r.status, "");
        else if (!Cache::is_jpeg(r.body))
          why = "the poster is not a JPEG";
        if (why.empty()) {
          x.poster_jpeg = std::move(r.body);
          if (cache) {
            try {
              cache->store_poster(key, x.poster_jpeg);
              dirty = true;
            }
            catch (const std::exception &e) {
              problems.push_back(e.what());
            }
          }
        }
        else {
          entry.poster_failed = now;
          entry.poster_reason = why;
          problems.push_back(why);
          save(entry);
        }
      }
    }
    if (dirty)
      cache->evict();
  }
  catch (const std::exception &e) {
    problems.push_back(e.what());
  }
  if (!problems.empty()) {
    std::string what = got_plot ? (x.poster_jpeg.empty() && want_poster ? "no poster" : "note")
                                : (x.poster_jpeg.empty() && want_poster ? "no plot or poster" : "no plot");
    std::string line = "cinetrove: online lookup";
    if (provider)
      line += " at " + provider->name();
    line += ": " + what + " for " + (valid_imdb_id(imdb_id) ? imdb_id : std::string("this title")) + ": ";
    for (size_t i = 0; i < problems.size(); ++i)
      line += (i ? "; " : "") + problems[i];
    err << scrub(line, secret) << '\n';
  }
  return x;
}

} // namespace cinetrove::online
