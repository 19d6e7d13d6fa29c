// online_provider.h: what the two online services have in common, for
// online.cc; each service lives in its own online_*.cc.
#ifndef CINETROVE_ONLINE_PROVIDER_H
#define CINETROVE_ONLINE_PROVIDER_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "http.h"

namespace cinetrove::online {

using Clock = std::chrono::steady_clock;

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
  /// For messages: "OMDb", "TMDB".
  virtual std::string name() const = 0;
  /// Part of the cache key: answers differ by service and language.
  virtual std::string cache_tag() const = 0;
  virtual Answer lookup(const std::string &imdb_id, Clock::time_point deadline) const = 0;
  /// The secret this provider sends, so messages can be cleaned of it.
  virtual std::string secret() const = 0;
};

/// nullptr when no provider is configured or its key is empty; throws
/// std::runtime_error for an unknown provider name.
std::unique_ptr<Provider> make_provider(const Config &cfg);
std::unique_ptr<Provider> make_omdb(const Config &cfg);
std::unique_ptr<Provider> make_tmdb(const Config &cfg);

/// A GET that gets whatever time is left before DEADLINE, or fails at once
/// when too little is left to be worth a connection.
http::Response bounded_get(const std::string &url, std::vector<std::string> headers,
                           Clock::time_point deadline, size_t max_bytes = 1 << 20);

/// BASE without trailing slashes.
std::string base_url(const Config &cfg, const std::string &key, const std::string &fallback);

/// "HTTP 401 (Invalid API key!)": the status with the service's own words.
std::string http_failure(long status, const std::string &detail);

} // namespace cinetrove::online

#endif
