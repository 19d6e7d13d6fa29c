// test_online_server.cc: the loopback HTTP server of the online tests.
#include "test_online_server.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace cinetrove::test {

namespace {

// The returned socket is bound but not yet listening, and the caller owns the descriptor. On
// failure it throws and leaves *port untouched.
int bind_loopback(int *port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so servers running side by side don't collide.
  // getsockname() then reads back the number chosen.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1");
  }
  *port = ntohs(a.sin_port);
  return fd;
}

const char *reason(int status)
{
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    // Other codes, such as 500, still need some text in the status line; the number before it
    // carries the meaning.
    default: return "Status";
  }
}

} // namespace

std::string http_date(time_t t)
{
  tm g;
  char buf[64];
  gmtime_r(&t, &g);
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}

time_t parse_http_date(const std::string &s)
{
  tm g{};
  const char *end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &g);
  // The !*end test rejects a date with trailing text. timegm() reads the fields as UTC, so the
  // local time zone doesn't shift the result.
  return end && !*end ? timegm(&g) : -1;
}

StubReply conditional(const StubRequest &r, time_t last_modified, StubReply full)
{
  // Added before the date check so that the full reply and the 304 both carry it.
  full.headers.emplace_back("Last-Modified", http_date(last_modified));
  auto ims = r.headers.find("if-modified-since");
  // With last_modified 1000, a header date of 1000 gives the 304 and 999 the full reply. An
  // unreadable date parses to -1 and so gets the full reply for any last_modified from 0 up.
  if (ims != r.headers.end() && parse_http_date(ims->second) >= last_modified) {
    full.status = 304;
    full.body.clear();
  }
  return full;
}

int closed_port()
{
  int port = 0;
  ::close(bind_loopback(&port));
  return port;
}

StubServer::StubServer(Handler h) : handler_(std::move(h))
{
  listen_fd_ = bind_loopback(&port_);
  if (::listen(listen_fd_, 64) != 0 || ::pipe(wake_) != 0)
    throw std::runtime_error("listen");
  // Started last, because accept_loop() uses the listening socket and the pipe at once. Clients
  // may connect before the thread runs: the kernel queues them from listen() on.
  acceptor_ = std::thread([this] { accept_loop(); });
}

StubServer::~StubServer()
{
  // Must come before the write to the pipe: a thread woken by that byte checks stopping() next.
  // Nobody reads the byte, so the pipe stays readable and wakes every thread that polls it.
  stop_ = true;
  cv_.notify_all();
  (void)!::write(wake_[1], "x", 1);
  // Only the acceptor adds to workers_, so once it has ended the loop below can walk the list
  // without mu_. Holding mu_ while joining could deadlock, as serve() takes it too.
  acceptor_.join();
  for (std::thread &t : workers_)
    t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string StubServer::url() const
{
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<StubRequest> StubServer::log() const
{
  std::lock_guard<std::mutex> l(mu_);
  return log_;
}

void StubServer::accept_loop()
{
  while (!stopping()) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
      continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Counted before anything is read, so a client that sends no complete request shows up here
    // but not in log_.
    ++connections_;
    std::lock_guard<std::mutex> l(mu_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void StubServer::serve(int fd)
{
  std::string in;
  char buf[4096];
  while (in.find("\r\n\r\n") == std::string::npos && !stopping()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The 2000 ms limit applies to each wait, not to the whole request. A timeout, an error or the
    // server's shutdown ends the reading.
    if (::poll(p, 2, 2000) <= 0 || (p[1].revents & POLLIN))
      break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    in.append(buf, size_t(n));
  }
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) {
    ::close(fd);
    return;
  }
  StubRequest req;
  size_t line_end = in.find("\r\n");
  std::string first = in.substr(0, line_end);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which makes the target the two characters
  // from 4, "/a". With a single space both positions are equal and the target stays empty.
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  if (sp1 != std::string::npos && sp2 > sp1)
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // The last header's line break is the one at end, so the search for next always succeeds.
  // Without headers, pos starts beyond end and the loop is skipped.
  for (size_t pos = line_end + 2; pos < end;) {
    size_t next = in.find("\r\n", pos);
    std::string h = in.substr(pos, next - pos);
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      size_t v = h.find_first_not_of(' ', colon + 1);
      // A repeated header overwrites the earlier value.
      req.headers[name] = v == std::string::npos ? "" : h.substr(v);
    }
    pos = next + 2;
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    log_.push_back(req);
  }
  // Runs on the connection's own thread without mu_, so the handler may call log() and finds the
  // current request there. Connections can overlap, so state that handlers change needs its own
  // protection.
  StubReply r = handler_(req);
  if (r.delay_ms > 0) {
    std::unique_lock<std::mutex> l(mu_);
    // Waiting releases mu_, so other connections carry on during the delay.
    cv_.wait_for(l, std::chrono::milliseconds(r.delay_ms), [this] { return stopping(); });
  }
  if (r.reset) {
    linger lg{1, 0};  // close() then sends RST instead of FIN
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
    return;
  }
  // Content-Length gives the full body size even when less is sent. With a body of 10 bytes and
  // cut_after 4, the client is promised 10, gets 4 and can tell that the transfer broke off.
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n" +
                    "Content-Type: " + r.content_type + "\r\n" +
                    "Content-Length: " + std::to_string(r.body.size()) + "\r\n" + "Connection: close\r\n";
  for (const auto &[name, value] : r.headers)
    out += name + ": " + value + "\r\n";
  out += "\r\n";
  bool cut = r.cut_after >= 0 && size_t(r.cut_after) < r.body.size();
  if (r.status != 304 && req.method != "HEAD")
    out += cut ? r.body.substr(0, size_t(r.cut_after)) : r.body;
  for (size_t done = 0; done < out.size();) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return; SIGPIPE would otherwise end the whole test process.
    ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 200);
  ::close(fd);
}

void write_one_film_dataset(const std::string &dir)
{
  write_dataset(dir, {});
}

void write_dataset(const std::string &dir, const std::map<std::string, std::string> &rows)
{
  const std::pair<const char *, const char *> files[] = {
    {"title.basics.tsv.gz", "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres\n"
                            "tt0133093\tmovie\tThe Matrix\tThe Matrix\t0\t1999\t\\N\t136\tAction,Sci-Fi\n"},
    {"title.akas.tsv.gz", "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle\n"
                          "tt0133093\t1\tThe Matrix\t\\N\t\\N\toriginal\t\\N\t1\n"
                          "tt0133093\t2\tMatrix\tDE\t\\N\timdbDisplay\t\\N\t0\n"},
    {"title.ratings.tsv.gz", "tconst\taverageRating\tnumVotes\ntt0133093\t8.7\t2100000\n"},
    {"title.crew.tsv.gz", "tconst\tdirectors\twriters\ntt0133093\tnm0905154\tnm0905154\n"},
    {"title.principals.tsv.gz", "tconst\tordering\tnconst\tcategory\tjob\tcharacters\n"
                                "tt0133093\t1\tnm0000206\tactor\t\\N\t[\"Neo\"]\n"},
    {"name.basics.tsv.gz", "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles\n"
                           "nm0000206\tKeanu Reeves\t1964\t\\N\tactor\ttt0133093\n"
                           "nm0905154\tLana Wachowski\t1965\t\\N\twriter,director\ttt0133093\n"},
    {"title.episode.tsv.gz", "tconst\tparentTconst\tseasonNumber\tepisodeNumber\n"},
  };
  for (const auto &f : files) {
    std::string path = dir + "/" + f.first, text = f.second;
    // Extra rows go after the built-in ones. The key must be the full file name, such as
    // "title.akas.tsv.gz"; other keys are ignored.
    if (auto more = rows.find(f.first); more != rows.end())
      text += more->second;
    gzFile gz = gzopen(path.c_str(), "wb");
    bool ok = gz && gzwrite(gz, text.data(), unsigned(text.size())) == int(text.size());
    // gzclose() writes out what zlib still buffers, so a full disk may show only here. It also
    // runs after a failed write, to release the handle before the throw.
    if (gz && gzclose(gz) != Z_OK)
      ok = false;
    if (!ok)
      throw std::runtime_error("cannot write " + path);
  }
}

} // namespace cinetrove::test
