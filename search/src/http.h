// http.h: small libcurl front for the engine: bounded GETs and conditional
// downloads of the dataset files.
#ifndef CINETROVE_HTTP_H
#define CINETROVE_HTTP_H

#include <cstddef>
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

struct Download {
  long status = 0;            ///< 200 fetched, 304 not modified
  std::string last_modified;
};

/// Writes dest through a temporary file next to it and a rename, so a broken
/// transfer never leaves a half file in place. Sends If-Modified-Since when
/// if_modified_since > 0. Throws std::runtime_error on transport errors and
/// on any status other than 200 and 304; those messages name the URL, so
/// this is for public files (the datasets), not for URLs with a key.
Download download(const std::string &url, const std::string &dest,
                  time_t if_modified_since, long connect_timeout_ms = 10000);

} // namespace cinetrove::http

#endif
