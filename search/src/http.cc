// http.cc: libcurl behind the two calls the engine needs.
#include "http.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <curl/curl.h>
#include <fcntl.h>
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
  int fd = -1;
  int write_errno = 0;
};

size_t on_body(char *data, size_t size, size_t n, void *user)
{
  Sink *s = static_cast<Sink *>(user);
  size_t len = size * n;
  if (s->fd >= 0) {
    for (size_t done = 0; done < len;) {
      ssize_t w = ::write(s->fd, data + done, len - done);
      if (w < 0) {
        if (errno == EINTR)
          continue;
        s->write_errno = errno;
        return 0;  // aborts the transfer
      }
      done += size_t(w);
    }
    return len;
  }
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

Download download(const std::string &url, const std::string &dest,
                  time_t if_modified_since, long connect_timeout_ms)
{
  std::string tmpl = dest + ".part.XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    throw std::runtime_error(dest + ": cannot create a temporary file: " + std::strerror(errno));
  const std::string tmp = tmpl;
  struct Cleanup {
    int &fd;
    const std::string &path;
    bool keep = false;
    ~Cleanup()
    {
      if (fd >= 0)
        ::close(fd);
      if (!keep)
        ::unlink(path.c_str());
    }
  } cleanup{fd, tmp};

  Download d;
  char errbuf[CURL_ERROR_SIZE] = "";
  CurlPtr c = make_handle(url, errbuf);
  CURL *h = c.get();
  Sink sink;
  sink.fd = fd;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  // The dataset files are large: no total limit, but a stalled transfer
  // (under 1 KiB/s for a minute) is given up.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &d.last_modified);
  if (if_modified_since > 0) {
    curl_easy_setopt(h, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(h, CURLOPT_TIMEVALUE_LARGE, curl_off_t(if_modified_since));
  }
  CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &d.status);
  if (sink.write_errno)
    throw std::runtime_error(dest + ": write error: " + std::strerror(sink.write_errno));
  if (rc != CURLE_OK)
    throw std::runtime_error(url + ": " + describe(rc, errbuf));
  if (d.status == 304)
    return d;
  if (d.status != 200)
    throw std::runtime_error(url + ": server answered HTTP " + std::to_string(d.status));
  int sync_rc = ::fsync(fd);
  int close_rc = ::close(fd);
  fd = -1;
  if (sync_rc != 0 || close_rc != 0)
    throw std::runtime_error(dest + ": write error: " + std::strerror(errno));
  if (::rename(tmp.c_str(), dest.c_str()) != 0)
    throw std::runtime_error(dest + ": cannot rename into place: " + std::strerror(errno));
  cleanup.keep = true;
  return d;
}

} // namespace cinetrove::http
