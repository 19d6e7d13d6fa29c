// gzlines.h: streaming line reader for IMDb's gzipped dataset files.
#ifndef CINETROVE_GZLINES_H
#define CINETROVE_GZLINES_H

#include <zlib.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cinetrove::tsv {

/// Reads a .tsv.gz file line by line with bounded memory. The constructor
/// throws std::runtime_error for a missing or non-gzip file, next() for a
/// truncated or corrupt one and for a line longer than the cap; messages
/// name the file.
class GzLines {
public:
  /// The longest line of the real files is a few kilobytes.
  static constexpr size_t kMaxLine = 1 << 20;

  explicit GzLines(const std::string &path, size_t max_line = kMaxLine);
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
  std::runtime_error too_long() const;

  std::string path_;
  size_t max_line_;
  gzFile gz_ = nullptr;
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  long line_no_ = 0;
  double size_ = 1;
};

} // namespace cinetrove::tsv

#endif
