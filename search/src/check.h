// check.h: `cinetrove-imdb check`, everything that keeps lookups or the
// nightly update from working, one line each.
#ifndef CINETROVE_CHECK_H
#define CINETROVE_CHECK_H

#include "config.h"

#include <ostream>
#include <string>

namespace cinetrove::check {

/// Where the check looks for systemd and its command.
struct Options {
  std::string systemd_dir = "/run/systemd/system";  ///< exists where systemd runs
  std::string systemctl = "systemctl";
  std::string timer = "cinetrove-imdb-update.timer";
};

/// Writes one line per problem of LOADED's settings, index, folders and
/// timer to OUT, with a few lines of facts (the settings file, the index's
/// age, the timer), and a last line counting the problems. Returns the
/// number of problems.
int run(const LoadedSettings &loaded, std::ostream &out, const Options &opt = {});

} // namespace cinetrove::check

#endif
