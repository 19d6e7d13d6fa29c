// lookup.h: from an EPG title to the answer text, and the search script's
// whole run.
#ifndef CINETROVE_LOOKUP_H
#define CINETROVE_LOOKUP_H

#include "config.h"
#include "context.h"
#include "online.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cinetrove::lookup {

/// Damaged: the index cannot be read. Declined: the viewer chose "not in
/// IMDb"; a page is answered all the same.
enum class Status { Found, NotFound, NoIndex, Damaged, Declined };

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
  std::string text;          ///< the answer, or the page asking for an update
  std::string poster;        ///< JPEG bytes, empty if none
  std::string dataset_date;  ///< of the index, when one was opened
};

/// What is looked up: the EPG title and what the EPG tells beside it.
struct Request {
  std::string title;
  context::Event event;
  bool title_line = false;  ///< the page shows the title line even when it repeats TITLE (MPlayer)
  int choice = -1;          ///< the viewer's digit on the page this lookup gives; -1: none
};

/// Looks REQ up: the viewer's choices first, then the overrides, then the
/// index; a digit in REQ picks from the page the lookup gives without it,
/// and is remembered. Plot and poster come through EXTRAS when a provider
/// is set. EARLY, if given, receives the
/// answer before the network is asked, so a slow provider cannot lose it;
/// an answer the cache settles is not written early.
Result run(const Config &cfg, const Request &req, bool want_poster, std::ostream &err, const Online &extras,
           const std::function<void(const std::string &)> &early = {});

/// $CINETROVE_CHOICE, one digit; -1 when it is unset, or (said on ERR)
/// anything else.
int choice_from_env(std::ostream &err);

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
int script(const Config &cfg, std::string_view title, std::string_view keyword, const context::Event &event,
           const Paths &paths, std::ostream &err, const Online &extras);

/// The four keywords the plugin passes.
bool valid_keyword(std::string_view keyword);

} // namespace cinetrove::lookup

#endif
