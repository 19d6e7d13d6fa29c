// tsv.cc: streaming reader for the dataset files.
#include "tsv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace cinetrove::tsv {

namespace {
constexpr size_t kChunk = 1 << 20;
}

GzLines::GzLines(const std::string &path) : path_(path), buf_(4 * kChunk)
{
  // zlib reads plain files transparently; an import must not take a stray
  // uncompressed or HTML file for data, so check the gzip magic first.
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    throw std::runtime_error(path + ": " + std::strerror(errno));
  unsigned char magic[2] = {0, 0};
  size_t got = std::fread(magic, 1, 2, f);
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
    size_ = double(st.st_size);
  std::fclose(f);
  if (got != 2 || magic[0] != 0x1f || magic[1] != 0x8b)
    throw std::runtime_error(path + ": not a gzip file");
  gz_ = gzopen(path.c_str(), "rb");
  if (!gz_)
    throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  gzbuffer(gz_, 256 * 1024);
}

GzLines::~GzLines()
{
  if (gz_)
    gzclose(gz_);
}

void GzLines::fill()
{
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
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
    const char *nl = static_cast<const char *>(std::memchr(b, '\n', end_ - begin_));
    if (nl) {
      size_t len = size_t(nl - b);
      line = std::string_view(b, len && b[len - 1] == '\r' ? len - 1 : len);
      begin_ += len + 1;
      ++line_no_;
      return true;
    }
    if (eof_) {
      if (begin_ == end_)
        return false;
      line = std::string_view(b, end_ - begin_);
      begin_ = end_;
      ++line_no_;
      return true;
    }
    fill();
  }
}

double GzLines::progress() const
{
  z_off_t off = gzoffset(gz_);
  return off > 0 ? std::min(1.0, double(off) / size_) : 0.0;
}

bool split(std::string_view line, std::string_view *fields, size_t n)
{
  size_t i = 0;
  const char *p = line.data();
  const char *e = p + line.size();
  while (i < n) {
    const char *t = static_cast<const char *>(std::memchr(p, '\t', size_t(e - p)));
    if (!t) {
      fields[i++] = std::string_view(p, size_t(e - p));
      return i == n;
    }
    if (i == n - 1)
      return false;
    fields[i++] = std::string_view(p, size_t(t - p));
    p = t + 1;
  }
  return false;
}

uint32_t parse_id(std::string_view f, char p0, char p1)
{
  if (f.size() < 3 || f.size() > 12 || f[0] != p0 || f[1] != p1)
    return 0;
  uint64_t v = 0;
  for (size_t i = 2; i < f.size(); ++i) {
    unsigned d = unsigned(f[i]) - '0';
    if (d > 9)
      return 0;
    v = v * 10 + d;
  }
  return v > 0xFFFFFFFFu ? 0 : uint32_t(v);
}

long parse_int(std::string_view f)
{
  if (f.empty() || f.size() > 9)
    return -1;
  long v = 0;
  for (char c : f) {
    unsigned d = unsigned(c) - '0';
    if (d > 9)
      return -1;
    v = v * 10 + long(d);
  }
  return v;
}

} // namespace cinetrove::tsv
