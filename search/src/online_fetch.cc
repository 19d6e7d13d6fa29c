// online_fetch.cc: the network side of the online lookup, on libcurl.
#include <stdexcept>

#include "online_provider.h"

namespace cinetrove::online {

namespace {

constexpr long min_left_ms = 50;  // less than this is not worth a connection
// 8 << 20 is 8,388,608 bytes, eight times the default limit bounded_get() applies to the JSON
// answers.
constexpr size_t max_poster_bytes = 8 << 20;

} // namespace

std::string base_url(const Config &cfg, const std::string &key, const std::string &fallback)
{
  std::string b = cfg.get(key, fallback);
  // Callers append paths that begin with a slash, so "/t/p/" must become "/t/p" here or the URL
  // would hold a double one.
  while (!b.empty() && b.back() == '/')
    b.pop_back();
  return b;
}

http::Response bounded_get(const std::string &url, std::vector<std::string> headers,
                           Clock::time_point deadline, size_t max_bytes)
{
  // Measured afresh on each call, so the requests of one lookup share one budget: if the first
  // uses 700 of 1000 ms, the next gets about 300. Past the deadline this is negative and fails the
  // test below.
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

http::Response Provider::poster(const std::string &url, Clock::time_point deadline) const
{
  return bounded_get(url, {}, deadline, max_poster_bytes);
}

std::unique_ptr<Provider> make_provider(const Config &cfg)
{
  std::optional<Source> src = configured_source(cfg);
  if (!src)
    return nullptr;
  if (src->name == "OMDb")
    return make_omdb(cfg, src->secret);
  return make_tmdb(cfg, src->secret);
}

Extras fetch(const Config &cfg, const std::string &imdb_id, bool want_poster, std::ostream &err)
{
  std::unique_ptr<Provider> net;
  try {
    net = make_provider(cfg);
  }
  catch (const std::exception &) {
    // settle() finds the same fault in the settings and reports it.
  }
  // A null net is harmless here: the settings that gave none make settle() return before it needs
  // a provider.
  std::optional<Extras> x = settle(cfg, imdb_id, want_poster, net.get(), err);
  return x ? std::move(*x) : Extras{};
}

} // namespace cinetrove::online
