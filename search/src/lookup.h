// lookup.h: from an EPG title to the answer text, and the search script's
// whole run.
#ifndef CINETROVE_LOOKUP_H
#define CINETROVE_LOOKUP_H

#include "config.h"
#include "online.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cinetrove::lookup {

enum class Status { Found, NotFound, NoIndex };

/// The online step (online::fetch); empty where the program has none.
using Fetch = std::function<online::Extras(const Config &, const std::string &, bool, std::ostream &)>;
/// The same answered from the disk cache alone (online::cached): nullopt
/// when only the network can answer.
using Cached = std::function<std::optional<online::Extras>(const Config &, const std::string &, bool, std::ostream &)>;

/// How a program gets plot and poster: CACHED first, then FETCH. Either may
/// be empty; the lean program without the network part sets only a CACHED
/// that hands over to the full engine on a miss.
struct Online {
  Cached cached;
  Fetch fetch;
};

struct Result {
  Status status = Status::NotFound;
  std::string text;    ///< the answer, or the page asking for an update
  std::string poster;  ///< JPEG bytes, empty if none
};

/// Looks TITLE up: overrides first, then the index, then plot and poster
/// through EXTRAS when a provider is set. EARLY, if given, receives the
/// answer before the network is asked, so a slow provider cannot lose it;
/// an answer the cache settles is not written early.
Result run(const Config &cfg, std::string_view title, bool want_poster, std::ostream &err, const Online &extras,
           const std::function<void(const std::string &)> &early = {});

/// Whether the settings name an online provider.
bool has_provider(const Config &cfg);

/// Where the script's run writes and looks; the defaults are the plugin's.
struct Paths {
  std::string moviedata = "/tmp/moviedata";
  std::string image = "/tmp/img.jpg";
  std::string proc = "/proc";
};

/// The search script's run for TITLE and KEYWORD, bounded by the `timeout`
/// setting or, when lower, a margin below $CINETROVE_DEADLINE_MS (the
/// caller's own bound); the online step ends before that bound, so its
/// outcome is remembered. Returns the exit status: 0 answer written,
/// 1 nothing found (or a usage error), 2 MPlayer is playing and its
/// answer is written.
int script(const Config &cfg, std::string_view title, std::string_view keyword, const Paths &paths,
           std::ostream &err, const Online &extras);

/// The four keywords the plugin passes.
bool valid_keyword(std::string_view keyword);

} // namespace cinetrove::lookup

#endif
