// download.h: fetching one dataset file so that only a whole, checked copy
// is ever used: resumed after a dropped connection, bounded in size, and
// verified as gzip with the right header line.
#ifndef CINETROVE_DOWNLOAD_H
#define CINETROVE_DOWNLOAD_H

#include "http.h"
#include "progress.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace cinetrove::update {

/// Throws std::runtime_error with the reason when PATH is not a complete
/// gzip file (magic, every member's CRC and length) whose first line is HEADER.
/// ON_READ, when given, hears how many compressed bytes were checked so far.
void verify_gzip(const std::string &path, std::string_view header,
                 const std::function<void(uint64_t)> &on_read = nullptr);

struct Download {
  std::string name;       ///< "title.basics.tsv.gz", for messages and progress
  std::string url;
  std::string part;       ///< the partial file, kept across failures to resume
  std::string header;     ///< the first line the file must have
  time_t if_modified_since = 0;
  uint64_t max_bytes = 0;
  uint64_t expected = 0;  ///< size announced by an earlier probe, 0 unknown
  int attempts = 4;       ///< in all, for dropped connections
};

/// The partial file's validator lives beside it.
inline std::string tag_file(const std::string &part) { return part + ".tag"; }

/// Fetches D.url into D.part and checks it. Returns the transfer's result:
/// 304 leaves D.part as it was; 200 or 206 leave a checked file there. A
/// file that fails the check is removed, so the next try starts over.
/// Throws std::runtime_error with the reason (not the name or URL).
http::Fetched download(const Download &d, progress::Reporter *report);

} // namespace cinetrove::update

#endif
