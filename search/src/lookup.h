// lookup.h: from an EPG title to the answer text, and the search script's
// whole run.
#ifndef CINETROVE_LOOKUP_H
#define CINETROVE_LOOKUP_H

#include "config.h"
#include "online.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace cinetrove::lookup {

enum class Status { Found, NotFound, NoIndex };

/// The online step (online::fetch); empty where the program has none.
using Fetch = std::function<online::Extras(const Config &, const std::string &, bool, std::ostream &)>;

struct Result {
  Status status = Status::NotFound;
  std::string text;    ///< the answer, or the page asking for an update
  std::string poster;  ///< JPEG bytes, empty if none
};

/// Looks TITLE up: overrides first, then the index, then plot and poster
/// through FETCH when a provider is set. EARLY, if given, receives the
/// answer before the online step, so a slow provider cannot lose it.
Result run(const Config &cfg, std::string_view title, bool want_poster, std::ostream &err, const Fetch &fetch,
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
/// setting. Returns the exit status: 0 answer written, 1 nothing found (or
/// a usage error), 2 MPlayer is playing and its answer is written.
int script(const Config &cfg, std::string_view title, std::string_view keyword, const Paths &paths,
           std::ostream &err, const Fetch &fetch);

/// The four keywords the plugin passes.
bool valid_keyword(std::string_view keyword);

} // namespace cinetrove::lookup

#endif
