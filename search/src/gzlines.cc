// gzlines.cc: streaming reader for the dataset files.
#include "gzlines.h"

#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cinetrove::tsv {

namespace {
constexpr size_t kChunk = 1 << 20;
}

GzLines::GzLines(const std::string &path, size_t max_line) : path_(path), max_line_(max_line), buf_(4 * kChunk)
{
  // zlib reads plain files transparently; an import must not take a stray
  // uncompressed or HTML file for data, so check the gzip magic first.
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd)
    throw std::runtime_error(path + ": " + std::strerror(errno));
  unsigned char magic[2] = {0, 0};
  ssize_t got = ::pread(fd.get(), magic, 2, 0);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
    size_ = double(st.st_size);
  if (got != 2 || magic[0] != 0x1f || magic[1] != 0x8b)
    throw std::runtime_error(path + ": not a gzip file");
  // zlib reads on from where the check began: pread moved nothing.
  gz_ = gzdopen(fd.get(), "rb");
  if (!gz_)
    throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  fd.release();
  gzbuffer(gz_, 256 * 1024);
}

GzLines::~GzLines()
{
  if (gz_)
    gzclose(gz_);
}

std::runtime_error GzLines::too_long() const
{
  return std::runtime_error(path_ + ":" + std::to_string(line_no_ + 1) + ": line too long (over " +
                            std::to_string(max_line_) + " bytes)");
}

void GzLines::fill()
{
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Grows only while a line is longer than the buffer, and never past the
  // cap: a file without newlines must not take all memory.
  if (end_ > max_line_)
    throw too_long();
  if (buf_.size() - end_ < kChunk)
    buf_.resize(buf_.size() * 2);
  int n = gzread(gz_, buf_.data() + end_, unsigned(buf_.size() - end_));
  if (n > 0) {
    end_ += size_t(n);
    return;
  }
  int err = Z_OK;
  const char *msg = gzerror(gz_, &err);
  if (n < 0 || err != Z_OK)
    throw std::runtime_error(path_ + ": corrupt or truncated gzip data (" + (msg ? msg : "?") + ") after line " +
                             std::to_string(line_no_));
  eof_ = true;
}

bool GzLines::next(std::string_view &line)
{
  for (;;) {
    const char *b = buf_.data() + begin_;
    size_t have = end_ - begin_;
    const char *nl = static_cast<const char *>(std::memchr(b, '\n', have));
    if (!nl && !eof_) {
      fill();
      continue;
    }
    if (!nl && have == 0)
      return false;
    // The last line may lack its newline.
    size_t len = nl ? size_t(nl - b) : have;
    if (len > max_line_)
      throw too_long();
    line = std::string_view(b, len && b[len - 1] == '\r' ? len - 1 : len);
    begin_ += nl ? len + 1 : len;
    ++line_no_;
    return true;
  }
}

double GzLines::progress() const
{
  z_off_t off = gzoffset(gz_);
  return off > 0 ? std::min(1.0, double(off) / size_) : 0.0;
}

} // namespace cinetrove::tsv
