// tsv.h: streaming reader for IMDb's gzipped, tab-separated dataset files.
#ifndef CINETROVE_TSV_H
#define CINETROVE_TSV_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cinetrove::tsv {

/// Reads a .tsv.gz file line by line with bounded memory. The constructor
/// throws std::runtime_error for a missing or non-gzip file, next() for a
/// truncated or corrupt one; messages name the file.
class GzLines {
public:
  explicit GzLines(const std::string &path);
  ~GzLines();
  GzLines(const GzLines &) = delete;
  GzLines &operator=(const GzLines &) = delete;

  /// The next line without its newline; false at the end of the file. The
  /// view stays valid until the next call.
  bool next(std::string_view &line);
  long line_no() const { return line_no_; }
  /// Share of the compressed file read so far, 0..1.
  double progress() const;
  const std::string &path() const { return path_; }

private:
  void fill();

  std::string path_;
  gzFile gz_ = nullptr;
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  long line_no_ = 0;
  double size_ = 1;
};

/// Splits LINE at tabs into exactly N fields; false when the count differs.
bool split(std::string_view line, std::string_view *fields, size_t n);

/// "\N" is IMDb's null.
inline bool is_null(std::string_view f) { return f == "\\N"; }

/// The number in an ID such as "tt0133093" or "nm0000206" with the given
/// two-letter prefix; 0 when malformed.
uint32_t parse_id(std::string_view f, char p0, char p1);

/// A non-negative decimal; -1 for null or malformed.
long parse_int(std::string_view f);

} // namespace cinetrove::tsv

#endif
