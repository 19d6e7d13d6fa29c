// http.h: small libcurl front for the engine: bounded GETs and conditional
// and resumable downloads of the dataset files.
#ifndef CINETROVE_HTTP_H
#define CINETROVE_HTTP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <ctime>
#include <string>
#include <vector>

namespace cinetrove::http {

struct Options {
  long connect_timeout_ms = 2000;
  long total_timeout_ms = 4000;
  std::vector<std::string> headers;        ///< e.g. "Authorization: Bearer ..."
  size_t max_body_bytes = 16 * 1024 * 1024; ///< a longer answer is an error
};

struct Response {
  long status = 0;
  std::string body;
  std::string error;          ///< non-empty on transport failure (never the URL)
  std::string last_modified;  ///< the Last-Modified header, as sent
};

/// Never throws for network trouble: a failure is reported in Response::error.
Response get(const std::string &url, const Options &opt);

/// What a dataset URL's server says about the file, without its body.
struct Probe {
  long status = 0;          ///< 200 changed (or unconditional), 304 not modified
  uint64_t length = 0;      ///< announced size, 0 when not announced
  std::string last_modified, etag;
};

/// A HEAD request, conditional when if_modified_since > 0. Throws
/// std::runtime_error with curl's reason (the caller names the URL).
Probe probe(const std::string &url, time_t if_modified_since, long connect_timeout_ms = 10000);

/// One attempt at fetching a large public file into a partial file that
/// survives failures, so the next attempt (or run) can resume it.
struct Fetch {
  std::string url;
  std::string part;       ///< partial file, created or appended to
  std::string tag_file;   ///< holds the partial's validator for If-Range
  time_t if_modified_since = 0;  ///< used when there is nothing to resume
  uint64_t max_bytes = 0;        ///< whole-file bound, 0 for none
  long connect_timeout_ms = 10000;
  /// Called as the body arrives: bytes in the partial file, announced total (0 unknown).
  std::function<void(uint64_t have, uint64_t total)> on_progress;
};

struct Fetched {
  long status = 0;             ///< 200 whole file, 206 resumed, 304 not modified
  uint64_t size = 0;           ///< size of the partial file afterwards
  uint64_t resumed_from = 0;   ///< bytes kept from before, when 206
  std::string last_modified;
};

/// Failures of Fetch. `retry` is set for a dropped or stalled connection,
/// where another attempt resumes what arrived.
struct FetchError : std::runtime_error {
  FetchError(const std::string &what, bool retry) : std::runtime_error(what), retry(retry) {}
  bool retry;
};

/// Sends Range and If-Range when the partial file and its validator exist,
/// so a file republished meanwhile arrives whole (200) and replaces the
/// partial one instead of being appended to it. Messages carry the reason
/// only; the caller names the file and URL.
Fetched fetch(const Fetch &f);

} // namespace cinetrove::http

#endif
