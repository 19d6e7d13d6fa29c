// output.h: writing the files the plugin reads, safely in a shared /tmp.
#ifndef CINETROVE_OUTPUT_H
#define CINETROVE_OUTPUT_H

#include <string>
#include <string_view>

namespace cinetrove::output {

/// Writes DATA to PATH through a fresh temporary file in the same folder
/// (mode 0600) that is renamed over PATH: a symbolic link planted at PATH
/// is replaced, never followed. Throws std::runtime_error.
void write_atomic(const std::string &path, std::string_view data);

/// Removes PATH (a link itself, not its target); a missing file is fine.
void remove(const std::string &path);

} // namespace cinetrove::output

#endif
