// online_provider.h: what the two online services have in common, for the
// online_*.cc files. online.cc decides from the cache and needs no libcurl;
// online_fetch.cc and the services go to the network.
#ifndef CINETROVE_ONLINE_PROVIDER_H
#define CINETROVE_ONLINE_PROVIDER_H

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config.h"
#include "http.h"
#include "online.h"

namespace cinetrove::online {

using Clock = std::chrono::steady_clock;

/// The configured service as far as the cache and the messages need it.
struct Source {
  std::string name;    ///< "OMDb", "TMDB"
  std::string tag;     ///< part of the cache key: answers differ by service and language
  std::string secret;  ///< the key or token, so messages can be cleaned of it
};

/// nullopt when no provider is configured or its key is empty; throws
/// std::runtime_error for an unknown provider or an unusable key.
std::optional<Source> configured_source(const Config &cfg);

/// What one provider said about one title.
struct Answer {
  enum Outcome { found, not_found, failed };
  Outcome outcome = failed;
  std::string plot;
  std::string poster_url;
  std::string error;  ///< why it failed, or what is missing from a found answer
};

class Provider {
public:
  virtual ~Provider() = default;
  virtual Answer lookup(const std::string &imdb_id, Clock::time_point deadline) const = 0;
  /// The poster's bytes; the same for both services, and without their credentials.
  virtual http::Response poster(const std::string &url, Clock::time_point deadline) const;
};

/// What a service's answer R says, apart from the request that brought it
/// (so the readers are tried without a network). read_tmdb_find reads
/// TMDB's /find answer: plot is the first hit's overview and poster_url its
/// poster_path as given, which the caller checks before it makes a URL.
Answer read_omdb(const http::Response &r);
Answer read_tmdb_find(const http::Response &r);

/// nullptr when no provider is configured; throws like configured_source.
std::unique_ptr<Provider> make_provider(const Config &cfg);
std::unique_ptr<Provider> make_omdb(const Config &cfg, const std::string &key);
std::unique_ptr<Provider> make_tmdb(const Config &cfg, const std::string &token);

/// The path fetch() and cached() share. NET nullptr: the cache only, and
/// nullopt when that cannot settle the answer.
std::optional<Extras> settle(const Config &cfg, const std::string &imdb_id, bool want_poster,
                             const Provider *net, std::ostream &err);

/// A GET that gets whatever time is left before DEADLINE, or fails at once
/// when too little is left to be worth a connection.
http::Response bounded_get(const std::string &url, std::vector<std::string> headers,
                           Clock::time_point deadline, size_t max_bytes = 1 << 20);

/// The setting KEY (else FALLBACK) without trailing slashes.
std::string base_url(const Config &cfg, const std::string &key, const std::string &fallback);

/// "HTTP 401 (Invalid API key!)": the status with the service's own words.
std::string http_failure(long status, const std::string &detail);

} // namespace cinetrove::online

#endif
