// choices.h: the corrections a viewer makes with the remote's digit keys.
//
// They are user data in a file of their own (setting `choices`), in the
// line form of the overrides file (overrides.h). Every change reads, edits
// and replaces the whole file under a lock on a file beside it, so two
// lookups choosing at once both keep their line, and the file is replaced
// atomically and durably, so a power cut leaves the old or the new one.
#ifndef CINETROVE_CHOICES_H
#define CINETROVE_CHOICES_H

#include "overrides.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cinetrove::choices {

/// The choices in the file at PATH: none when it is missing; a bad line or
/// a file that cannot be read (a link, say) is reported to ERR.
std::vector<overrides::Line> load(const std::string &path, std::ostream &err);

/// Makes SUBJECT answer with ID (0: not in IMDb), or drops its choice when ID
/// is nullopt. Other lines, comments and lines the engine cannot read stay
/// as they are. Throws std::runtime_error saying why the file cannot be
/// changed.
void remember(const std::string &path, const overrides::Subject &subject, std::optional<uint32_t> id);

/// Drops every choice for TITLE, whatever its year or short text; returns
/// how many there were.
size_t forget(const std::string &path, std::string_view title);

} // namespace cinetrove::choices

#endif
