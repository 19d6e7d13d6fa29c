// download.cc: one dataset file, fetched whole and checked.
#include "download.h"

#include "fsutil.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cinetrove::update {

namespace {

// What a page that is no gzip file starts with, for the error line: a
// captive portal's "<!DOCTYPE html>" says more than "bad magic".
std::string shown(const unsigned char *p, size_t n)
{
  // The length is tested before each addition and a tab adds two characters, so the result has 25
  // at most. Other unprintable bytes show as dots.
  std::string s;
  for (size_t i = 0; i < n && s.size() < 24; ++i)
    s += p[i] == '\t' ? std::string("\\t") : std::string(1, std::isprint(p[i]) ? char(p[i]) : '.');
  return s;
}

// Gathers the first line from decompressed bytes; true once it is complete
// (and right: a wrong one throws).
bool first_line(const unsigned char *p, size_t n, std::string &line, std::string_view header)
{
  // The line may be spread over several calls, so LINE keeps what earlier buffers held. The
  // newline itself is not stored.
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      if (line != header)
        throw std::runtime_error("unexpected header line \"" +
                                 shown(reinterpret_cast<const unsigned char *>(line.data()), line.size()) +
                                 "\" (expected \"" + std::string(header.substr(0, header.find('\t'))) + "\\t...\")");
      return true;
    }
    // Keeps memory bounded when the data has no newline; what lies beyond 4096 bytes is dropped.
    if (line.size() < 4096)
      line += char(p[i]);
  }
  return false;
}

// Owns the zlib state, so the throws in verify_gzip() release it too.
struct Inflater {
  z_stream z{};
  Inflater()
  {
    // Adding 16 makes zlib expect the gzip wrapper and check the CRC and length at its end.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
      throw std::runtime_error("zlib: cannot start");
  }
  ~Inflater() { inflateEnd(&z); }
};

} // namespace

// Inflates the whole file in pieces of 256 KiB and throws the output away except for the first
// line, so memory use does not grow with the file.
void verify_gzip(const std::string &path, std::string_view header, const std::function<void(uint64_t)> &on_read)
{
  fs::UniqueFd fd = fs::open_regular(path, fs::Role::Own);
  std::vector<unsigned char> in(1 << 18), out(1 << 18);
  Inflater inf;
  std::string first;
  bool have_line = false, start = true, ended = false;
  uint64_t done = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), in.data(), in.size());
    if (n < 0)
      throw fs::sys_error(errno, "read");
    if (n == 0)
      break;
    done += uint64_t(n);
    if (on_read)
      on_read(done);
    // Tested before zlib sees the data, so that the error can quote what a wrong page starts with.
    if (start) {
      if (n < 2 || in[0] != 0x1f || in[1] != 0x8b)
        throw std::runtime_error("not a gzip file (it begins \"" + shown(in.data(), size_t(n)) + "\")");
      start = false;
    }
    inf.z.next_in = in.data();
    inf.z.avail_in = unsigned(n);
    while (inf.z.avail_in > 0) {
      // Input left over after a member's end must be another member; anything else makes the next
      // inflate() fail as damaged data.
      if (ended) {
        // Another member follows (gzip allows several in one file).
        if (inflateReset(&inf.z) != Z_OK)
          throw std::runtime_error("zlib: cannot restart");
        ended = false;
      }
      inf.z.next_out = out.data();
      inf.z.avail_out = unsigned(out.size());
      int rc = inflate(&inf.z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible with this input and room, so it is no
      // damage.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw std::runtime_error(std::string("damaged gzip data (") + (inf.z.msg ? inf.z.msg : "zlib error") + ")");
      size_t got = out.size() - inf.z.avail_out;
      if (!have_line && got)
        have_line = first_line(out.data(), got, first, header);
      // A member's end is only noted, since input may remain. No progress and no output leaves the
      // loop for the next read, which would otherwise spin.
      if (rc == Z_STREAM_END)
        ended = true;
      else if (rc == Z_BUF_ERROR && got == 0)
        break;
    }
  }
  if (start)
    throw std::runtime_error("empty file");
  // The last member must have reached its end, where its CRC and length are checked; a file cut
  // off earlier stops here.
  if (!ended)
    throw std::runtime_error("truncated gzip data (the stream does not end)");
  if (!have_line)
    throw std::runtime_error("no header line");
}

http::Fetched download(const Download &d, progress::Reporter *report)
{
  static const int kWaitMs[] = {1000, 3000, 10000};
  http::Fetch f;
  f.url = d.url;
  f.part = d.part;
  f.tag_file = tag_file(d.part);
  f.if_modified_since = d.if_modified_since;
  f.max_bytes = d.max_bytes;
  progress::Step step(report, d.name, "download", progress::Step::Bytes, d.expected);
  // The server's total replaces the expected size once it is known; 0 leaves the earlier figure in
  // place.
  f.on_progress = [&](uint64_t have, uint64_t total) {
    if (total)
      step.set_total(total);
    step.advance(have);
  };
  http::Fetched r;
  for (int attempt = 1;; ++attempt) {
    try {
      r = http::fetch(f);
      break;
    }
    catch (const http::FetchError &e) {
      // Errors that a new try cannot mend are passed on at once, as is the last one allowed. With
      // 4 attempts there are three waits.
      if (!e.retry || attempt >= d.attempts)
        throw;
      if (report)
        report->line(d.name + ": " + e.what() + "; trying again");
      // Waits 1, 3 and then 10 seconds; from the third failure on the index stays at the last
      // entry.
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs[std::min(attempt, 3) - 1]));
    }
  }
  // Nothing was transferred, so there is nothing to check.
  if (r.status == 304)
    return r;
  step.resume_at(r.resumed_from);
  step.advance(r.size);
  step.finish(r.resumed_from ? " (resumed at " + progress::bytes(r.resumed_from) + ")" : "");
  // Reading a large file back takes a while on a small box: it shows.
  progress::Step check(report, d.name, "check", progress::Step::Bytes, r.size);
  // On failure the partial file goes together with its tag, as resuming would only add to bad
  // data. The bare throw passes on the original error.
  try {
    verify_gzip(d.part, d.header, [&](uint64_t n) { check.advance(n); });
  }
  catch (const std::exception &) {
    ::unlink(d.part.c_str());
    ::unlink(f.tag_file.c_str());
    throw;
  }
  check.finish();
  return r;
}

} // namespace cinetrove::update
