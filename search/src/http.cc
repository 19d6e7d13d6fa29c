// http.cc: libcurl behind the calls the engine needs.
#include "http.h"

#include "fsutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

namespace cinetrove::http {

namespace {

struct CurlDeleter {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not thread-safe on every build; a function-local
// static runs it exactly once.
void global_init()
{
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK)
    throw std::runtime_error(std::string("libcurl: ") + curl_easy_strerror(rc));
}

std::string trim(std::string s)
{
  size_t e = s.find_last_not_of(" \t\r\n");
  s.erase(e == std::string::npos ? 0 : e + 1);
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b);
}

size_t on_header(char *data, size_t size, size_t n, void *user)
{
  size_t len = size * n;
  std::string line(data, len);
  static const char name[] = "last-modified:";
  if (line.size() > sizeof name - 1 && strncasecmp(line.c_str(), name, sizeof name - 1) == 0)
    *static_cast<std::string *>(user) = trim(line.substr(sizeof name - 1));
  return len;
}

struct Sink {
  std::string *body = nullptr;
  size_t max = 0;
  bool too_long = false;
};

size_t on_body(char *data, size_t size, size_t n, void *user)
{
  Sink *s = static_cast<Sink *>(user);
  size_t len = size * n;
  if (s->body->size() + len > s->max) {
    s->too_long = true;
    return 0;
  }
  s->body->append(data, len);
  return len;
}

// Settings every request shares: only http(s), a few redirects, no signals
// (we may run in a threaded host), compressed answers welcome.
CurlPtr make_handle(const std::string &url, char *errbuf)
{
  global_init();
  CurlPtr c(curl_easy_init());
  if (!c)
    throw std::runtime_error("libcurl: cannot create a handle");
  CURL *h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "cinetrove/1");
  return c;
}

// curl's messages name hosts and ports but not the query, yet keep it short
// and fall back to the generic text when the buffer is empty.
std::string describe(CURLcode rc, const char *errbuf)
{
  std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  return trim(msg);
}

} // namespace

Response get(const std::string &url, const Options &opt)
{
  Response r;
  try {
    char errbuf[CURL_ERROR_SIZE] = "";
    CurlPtr c = make_handle(url, errbuf);
    CURL *h = c.get();
    SlistPtr headers;
    for (const std::string &hd : opt.headers) {
      curl_slist *l = curl_slist_append(headers.get(), hd.c_str());
      if (!l)
        throw std::runtime_error("out of memory");
      headers.release();
      headers.reset(l);
    }
    Sink sink;
    sink.body = &r.body;
    sink.max = opt.max_body_bytes;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, opt.connect_timeout_ms > 0 ? opt.connect_timeout_ms : 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, opt.total_timeout_ms > 0 ? opt.total_timeout_ms : 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.last_modified);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    if (sink.too_long)
      r.error = "answer longer than " + std::to_string(opt.max_body_bytes) + " bytes";
    else if (rc != CURLE_OK)
      r.error = describe(rc, errbuf);
  }
  catch (const std::exception &e) {
    r.error = e.what();
  }
  if (!r.error.empty())
    r.body.clear();
  return r;
}

namespace {

// The headers a download looks at. A redirect's headers are dropped when
// the next status line arrives.
struct Headers {
  std::string last_modified, etag, content_range;
  uint64_t length = 0;
};

size_t on_headers(char *data, size_t size, size_t n, void *user)
{
  size_t len = size * n;
  Headers *h = static_cast<Headers *>(user);
  std::string line(data, len);
  if (line.compare(0, 5, "HTTP/") == 0) {
    *h = Headers();
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos)
    return len;
  std::string name = line.substr(0, colon), value = trim(line.substr(colon + 1));
  if (strcasecmp(name.c_str(), "last-modified") == 0)
    h->last_modified = value;
  else if (strcasecmp(name.c_str(), "etag") == 0)
    h->etag = value;
  else if (strcasecmp(name.c_str(), "content-range") == 0)
    h->content_range = value;
  else if (strcasecmp(name.c_str(), "content-length") == 0)
    h->length = std::strtoull(value.c_str(), nullptr, 10);
  return len;
}

// If-Range needs a strong validator: a weak ETag never matches, so the
// date stands in for it.
std::string validator(const Headers &h)
{
  if (!h.etag.empty() && h.etag.compare(0, 2, "W/") != 0)
    return h.etag;
  return h.last_modified;
}

// The stored validator; "" when there is none that can be read, and the
// download starts over.
std::string read_tag(const std::string &path)
{
  try {
    std::optional<std::string> tag = fs::read_file(path, fs::Role::Own, 512);
    return tag ? trim(*tag) : std::string();
  }
  catch (const fs::Error &) {
    return std::string();
  }
}

// Stores the validator beside the partial file before any byte of the body
// is kept, so a partial file never pairs with another version's validator.
void write_tag(const std::string &path, const std::string &tag)
{
  if (tag.empty()) {
    ::unlink(path.c_str());
    return;
  }
  fs::AtomicOptions opt;
  opt.mode = 0644;
  fs::write_atomic(path, tag + "\n", opt);
}

struct FileSink {
  CURL *h = nullptr;
  int fd = -1;
  const Fetch *f = nullptr;
  Headers headers;
  uint64_t offset = 0;   // bytes kept from before
  uint64_t size = 0;     // bytes in the file now
  bool started = false, discard = false, too_big = false, bad_range = false;
  int write_errno = 0;
  std::string tag_error;
};

// The first body bytes decide: 206 appends at the agreed offset, 200 starts
// the file over, anything else is an error page and kept nowhere.
bool start_body(FileSink *s)
{
  long code = 0;
  curl_easy_getinfo(s->h, CURLINFO_RESPONSE_CODE, &code);
  s->started = true;
  if (code == 206) {
    std::string want = "bytes " + std::to_string(s->offset) + "-";
    if (s->headers.content_range.compare(0, want.size(), want) != 0) {
      s->bad_range = true;
      return false;
    }
    s->size = s->offset;
  }
  else if (code == 200) {
    s->offset = s->size = 0;
    if (::ftruncate(s->fd, 0) != 0) {
      s->write_errno = errno;
      return false;
    }
  }
  else {
    s->discard = true;
    return true;
  }
  try {
    write_tag(s->f->tag_file, validator(s->headers));
  }
  catch (const std::exception &e) {
    s->tag_error = e.what();
    return false;
  }
  return ::lseek(s->fd, off_t(s->size), SEEK_SET) >= 0 || (s->write_errno = errno, false);
}

size_t on_file_body(char *data, size_t size, size_t n, void *user)
{
  FileSink *s = static_cast<FileSink *>(user);
  size_t len = size * n;
  if (!s->started && !start_body(s))
    return 0;
  if (s->discard)
    return len;
  if (s->f->max_bytes && s->size + len > s->f->max_bytes) {
    s->too_big = true;
    return 0;
  }
  // No exception may cross libcurl: the errno goes back in the sink.
  try {
    fs::write_all(s->fd, std::string_view(data, len), s->f->part);
  }
  catch (const fs::Error &e) {
    s->write_errno = e.code();
    return 0;
  }
  s->size += len;
  if (s->f->on_progress)
    s->f->on_progress(s->size, s->headers.length ? s->offset + s->headers.length : 0);
  return len;
}

bool transient(CURLcode rc)
{
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

std::string size_text(uint64_t n)
{
  return n % (1 << 20) ? std::to_string(n) + " bytes" : std::to_string(n >> 20) + " MiB";
}

// Turns what went wrong in a transfer into one FetchError.
void check_transfer(FileSink &sink, CURLcode rc, const char *errbuf, long status)
{
  const Fetch &f = *sink.f;
  if (sink.write_errno)
    throw FetchError(f.part + ": write error: " + std::strerror(sink.write_errno), false);
  if (!sink.tag_error.empty())
    throw FetchError(sink.tag_error, false);
  if (sink.too_big)
    throw FetchError("larger than the bound of " + size_text(f.max_bytes) + ", cut off", false);
  if (sink.bad_range)
    throw FetchError("the server resumed at the wrong place (" + sink.headers.content_range + ")", false);
  if (rc != CURLE_OK && !sink.discard)
    throw FetchError(describe(rc, errbuf), transient(rc));
  if (status == 304)
    return;
  if (status != 200 && status != 206)
    throw FetchError("server answered HTTP " + std::to_string(status), status >= 500);
  if (!sink.started && !start_body(&sink))  // an empty body
    throw FetchError(f.part + ": cannot start the file", false);
}

} // namespace

Probe probe(const std::string &url, time_t if_modified_since, long connect_timeout_ms)
{
  char errbuf[CURL_ERROR_SIZE] = "";
  CurlPtr c = make_handle(url, errbuf);
  CURL *h = c.get();
  Headers hd;
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, connect_timeout_ms + 20000);
  // A compressed answer would announce the compressed size of a file we
  // fetch as it is.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_headers);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hd);
  if (if_modified_since > 0) {
    curl_easy_setopt(h, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(h, CURLOPT_TIMEVALUE_LARGE, curl_off_t(if_modified_since));
  }
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK)
    throw std::runtime_error(describe(rc, errbuf));
  Probe p;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &p.status);
  p.length = hd.length;
  p.last_modified = hd.last_modified;
  p.etag = hd.etag;
  return p;
}

Fetched fetch(const Fetch &f)
{
  fs::UniqueFd fd(::open(f.part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd)
    throw FetchError(f.part + ": " + std::strerror(errno), false);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    throw FetchError(f.part + ": " + std::strerror(errno), false);

  char errbuf[CURL_ERROR_SIZE] = "";
  CurlPtr c = make_handle(f.url, errbuf);
  CURL *h = c.get();
  FileSink sink;
  sink.h = h;
  sink.fd = fd.get();
  sink.f = &f;
  std::string tag = read_tag(f.tag_file);
  std::string range;
  SlistPtr headers;
  if (st.st_size > 0 && !tag.empty()) {
    sink.offset = uint64_t(st.st_size);
    range = std::to_string(sink.offset) + "-";
    headers.reset(curl_slist_append(nullptr, ("If-Range: " + tag).c_str()));
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  }
  else if (f.if_modified_since > 0) {
    curl_easy_setopt(h, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(h, CURLOPT_TIMEVALUE_LARGE, curl_off_t(f.if_modified_since));
  }
  // Byte ranges count in the file as stored: no transfer compression.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, f.connect_timeout_ms);
  // No total limit for large files, but a stalled transfer (under 1 KiB/s
  // for a minute) is given up and retried.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_file_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_headers);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink.headers);
  CURLcode rc = curl_easy_perform(h);
  Fetched r;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  check_transfer(sink, rc, errbuf, r.status);
  if (r.status == 304)
    return r;
  if (::fsync(fd.get()) != 0)
    throw FetchError(f.part + ": write error: " + std::strerror(errno), false);
  r.size = sink.size;
  r.resumed_from = r.status == 206 ? sink.offset : 0;
  r.last_modified = sink.headers.last_modified;
  return r;
}

} // namespace cinetrove::http
