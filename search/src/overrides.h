// overrides.h: the user's corrections for titles that matching gets wrong.
//
// One correction a line, `EPG title = tt0123456` or `EPG title = -` for
// "never look this up"; `#` starts a comment. Titles compare as match keys,
// so case and punctuation do not matter.
#ifndef CINETROVE_OVERRIDES_H
#define CINETROVE_OVERRIDES_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cinetrove::overrides {

struct Entry {
  uint32_t id = 0;  ///< 0: never look this title up
};

/// The correction for TITLE in the file at PATH, if any. A missing file has
/// none; malformed lines are reported to ERR with their number and skipped.
std::optional<Entry> find(const std::string &path, std::string_view title, std::ostream &err);

} // namespace cinetrove::overrides

#endif
