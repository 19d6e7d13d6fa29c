// cache.h: the disk cache of online answers, one record and at most one
// poster per IMDb ID and provider, so a repeated lookup needs no network.
#ifndef CINETROVE_CACHE_H
#define CINETROVE_CACHE_H

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

namespace cinetrove::online {

/// What the cache remembers about one title at one provider.
struct Entry {
  time_t fetched = 0;        ///< last complete answer; 0 if none yet
  std::string plot;          ///< empty: the provider has none
  std::string poster_url;    ///< empty: the provider has none
  time_t failed = 0;         ///< last failed request for the answer
  std::string reason;        ///< why it failed
  time_t poster_failed = 0;  ///< last failed poster download
  std::string poster_reason;
};

/// Files live flat in one directory: KEY.json (the Entry) and KEY.jpg.
/// KEY is made by the caller from a validated IMDb ID and a provider tag;
/// it is checked again here because it becomes a file name.
class Cache {
public:
  /// Creates DIR (mode 0700) if needed. Throws std::runtime_error when it
  /// cannot, or when DIR is not ours alone (someone else could plant files).
  Cache(std::string dir, size_t max_bytes);

  /// Why new files cannot go into the folder (it is read-only, or not
  /// ours to write), empty when they can. Asked up front, so a lookup
  /// knows before a slow request whether it can remember the outcome.
  std::string unwritable() const;

  std::optional<Entry> load(const std::string &key) const;
  void store(const std::string &key, const Entry &e);
  /// The poster bytes if a JPEG is stored under KEY.
  std::optional<std::string> poster(const std::string &key) const;
  void store_poster(const std::string &key, const std::string &jpeg);
  void drop_poster(const std::string &key);
  /// Deletes the oldest entries (record and poster together) until all
  /// files fit in max_bytes; also removes temporary files left by a crash.
  void evict();

  static bool is_jpeg(const std::string &bytes);

private:
  std::string path(const std::string &key, const char *ext) const;
  void write_file(const std::string &dest, const std::string &data);

  std::string dir_;
  size_t max_bytes_;
};

} // namespace cinetrove::online

#endif
