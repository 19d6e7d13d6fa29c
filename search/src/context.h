// context.h: what the EPG tells about a programme besides its title, and
// the hints for matching read from it.
//
// German and English broadcasters write the year, country and kind into
// the short text or the description's first line ("Abenteuerfilm, USA
// 1962", "Spielfilm, D 2004", "Krimiserie, D 2019", "Staffel 3, Folge 5",
// "Season 2, Episode 4"). The slot's duration and the cast named in the
// description tell remakes, namesakes and a film from a series apart.
#ifndef CINETROVE_CONTEXT_H
#define CINETROVE_CONTEXT_H

#include <string>
#include <string_view>

namespace cinetrove::context {

/// The programme as the plugin passes it (CINETROVE_* variables).
struct Event {
  std::string shorttext, description, channel;
  long duration = 0;  ///< seconds; 0: unknown
  long start = 0;     ///< Unix time; 0: unknown

  /// CINETROVE_SHORTTEXT, _DESCRIPTION, _DURATION, _START, _CHANNEL.
  static Event from_env();
};

enum class Kind { Unknown, Film, TvMovie, Series };

struct Hints {
  int year = 0;             ///< production year; 0: none given
  std::string country;      ///< as written: "USA", "D/F"
  Kind kind = Kind::Unknown;
  int season = 0, episode = 0;  ///< "Staffel 3, Folge 5"; 0: not given
  int minutes = 0;          ///< the slot's length
  std::string episode_title;    ///< the short text when it may name an episode
  std::string text_key;     ///< short text and description folded, blank-framed
  bool cast_listed = false; ///< the description names cast or director

  bool empty() const
  {
    return !year && kind == Kind::Unknown && !season && !episode && !minutes && episode_title.empty() &&
           text_key.empty();
  }
  /// Whether the folded NAME appears as whole words in the EPG texts.
  bool mentions(std::string_view name_key) const;
};

Hints read(const Event &e);

} // namespace cinetrove::context

#endif
