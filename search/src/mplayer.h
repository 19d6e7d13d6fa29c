// mplayer.h: what a running MPlayer plays, read from /proc.
#ifndef CINETROVE_MPLAYER_H
#define CINETROVE_MPLAYER_H

#include <optional>
#include <string>

namespace cinetrove::mplayer {

/// The file played by an `mplayer` process of this user: the last argument
/// that names an existing file. PROC_ROOT is /proc except in tests.
std::optional<std::string> playing_file(const std::string &proc_root);

/// A title to look up from a release file name, release noise removed and
/// a year kept as a hint: "Halloween.2018.1080p.BluRay.x264-GRP.mkv" gives
/// "Halloween (2018)".
std::string title_from_file(const std::string &path);

} // namespace cinetrove::mplayer

#endif
