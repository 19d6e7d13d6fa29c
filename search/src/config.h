// config.h: the engine's settings, read from one small `key = value` file.
#ifndef CINETROVE_CONFIG_H
#define CINETROVE_CONFIG_H

#include <map>
#include <string>

namespace cinetrove {

class Config {
public:
  /// Reads PATH. A missing file gives the defaults; an unreadable file or a
  /// malformed line throws std::runtime_error naming the file and line.
  static Config load(const std::string &path);
  /// $CINETROVE_CONF, else /etc/vdr/cinetrove.conf.
  static std::string default_path();

  /// The value of KEY, else its built-in default, else FALLBACK.
  std::string get(const std::string &key, const std::string &fallback = "") const;
  /// KEY as a number; FALLBACK when it is unset, empty or not a number.
  long get_int(const std::string &key, long fallback) const;
  /// For tests and command-line overrides.
  void set(const std::string &key, const std::string &value);
  /// "de" or "en": setting `language`, else LC_ALL/LC_MESSAGES/LANG, else en.
  std::string language() const;

private:
  std::map<std::string, std::string> values_;
};

} // namespace cinetrove

#endif
