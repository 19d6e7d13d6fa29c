// config.h: the engine's settings. One table says each setting's name,
// type, range, default and meaning; the reader, the validation, the sample
// settings file and the manual page all come from it.
#ifndef CINETROVE_CONFIG_H
#define CINETROVE_CONFIG_H

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cinetrove {

/// Every setting, typed, with its default until a file or a caller sets it.
/// Read once at the start of a command; nothing reads the file again.
struct Settings {
  Settings();

  std::string database, dataset_url, dataset_dir, overrides, choices;
  long full_every_days, max_download_mib;
  std::string language_setting;  ///< "de", "en" or empty: see language()
  long timeout;
  std::string provider, omdb_key, omdb_url, tmdb_token, tmdb_url, tmdb_image_url, tmdb_image_size;
  long online_timeout_ms;
  std::string cache_dir;
  long cache_ttl_days, cache_fail_minutes, cache_max_mb;

  /// "de" or "en": setting `language`, else LC_ALL/LC_MESSAGES/LANG, else en.
  std::string language() const;

  /// Any setting by name, as text; FALLBACK for a name the table lacks.
  std::string get(const std::string &key, const std::string &fallback = "") const;
  /// A number setting by name; FALLBACK for a name the table lacks.
  long get_int(const std::string &key, long fallback) const;
  /// Sets KEY from text as the settings file would (an empty value is the
  /// default). Returns what was wrong with VALUE, empty when nothing; throws
  /// std::invalid_argument for a name the table lacks.
  std::string set(const std::string &key, std::string_view value);
};

/// The name the engine's code has always used for its settings.
using Config = Settings;

enum class SettingType { String, Path, Int, Enum, Bool };

/// One row of the settings table.
struct SettingInfo {
  const char *name;
  SettingType type;
  const char *section;      ///< heading in the sample file and the manual page
  const char *def;          ///< the default as written in the file; "" for unset
  long min, max;            ///< Int: the range
  const char *choices;      ///< Enum: the values, separated by '|'
  const char *description;  ///< one line (sentences), for the sample and the manual
};

/// The whole table, in the order of the sample file.
const std::vector<SettingInfo> &settings_table();

/// Something wrong in the settings, with where it is.
struct Problem {
  std::string file;
  long line = 0;  ///< 0: not one line's fault
  std::string text;
  /// "FILE:LINE: TEXT", or "FILE: TEXT".
  std::string str() const;
};

/// Applies the `key = value` lines of TEXT (from FILE) to OUT and lists what
/// is wrong: a malformed line or unknown key (skipped, with the nearest
/// known key), a value that is not a number, out of range or not one of
/// the choices (with the value used instead).
std::vector<Problem> parse_settings(std::string_view text, const std::string &file, Settings &out);

/// What is wrong between settings: a provider without its key, an online
/// step allowed more time than the whole lookup.
std::vector<Problem> cross_check(const Settings &s, const std::string &file);

/// Which file holds the settings, and what a reader should know about it.
struct SettingsSource {
  std::string path;        ///< the file to read
  bool required = false;   ///< named by --config: a missing one is an error
  bool old_name = false;   ///< only the file's old name exists: it is read
  std::string ignored;     ///< a file at the old name that the new one overrides
};

/// --config FILE if given, else $CINETROVE_CONF, else ETC/cinetrove-search.conf,
/// else (read, with a note to rename it) the old ETC/cinetrove.conf.
SettingsSource locate_settings(const std::string &config_option, const std::string &etc = "/etc/vdr");

struct LoadedSettings {
  Settings settings;
  SettingsSource source;
  std::vector<Problem> problems;  ///< the old name's note first, then the file's, then cross_check's
};

/// Reads the settings from SOURCE. A missing file gives the defaults unless
/// it is required; throws std::runtime_error when it cannot be read.
LoadedSettings load_settings(const SettingsSource &source);

/// The one stderr line a lookup or an update gives about PROBLEMS, naming
/// the command that lists them all; empty when there are none.
std::string problems_line(const std::vector<Problem> &problems);

/// The sample settings file and the manual page cinetrove-search.conf(5),
/// both made from the table.
void write_sample(std::ostream &out);
void write_man_page(std::ostream &out);

} // namespace cinetrove

#endif
