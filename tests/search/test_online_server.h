// test_online_server.h: a loopback HTTP server for the online tests and
// the online benchmark. It answers from a handler, with the status, body
// and headers it chooses, counts connections and can be slow or reset the
// connection on purpose.
#ifndef CINETROVE_TEST_ONLINE_SERVER_H
#define CINETROVE_TEST_ONLINE_SERVER_H

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cinetrove::test {

struct StubRequest {
  std::string method;                          ///< "GET", "HEAD"
  std::string target;                          ///< path and query
  std::map<std::string, std::string> headers;  ///< names in lower case
};

struct StubReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int delay_ms = 0;    ///< wait this long before answering
  bool reset = false;  ///< drop the connection with a TCP reset instead
  long cut_after = -1; ///< send only this many bytes of the body, then close
  std::vector<std::pair<std::string, std::string>> headers;  ///< sent as given, after the standard ones
};

/// "Mon, 01 Dec 2025 10:00:00 GMT"; and back, -1 if it is not such a date.
std::string http_date(time_t t);
time_t parse_http_date(const std::string &s);

/// FULL with a Last-Modified of LAST_MODIFIED, or a 304 with the same
/// header when the request's If-Modified-Since is not older: what a server
/// that honours conditional requests answers.
StubReply conditional(const StubRequest &r, time_t last_modified, StubReply full);

class StubServer {
public:
  using Handler = std::function<StubReply(const StubRequest &)>;

  /// Listens on 127.0.0.1 on a free port.
  explicit StubServer(Handler h);
  ~StubServer();
  StubServer(const StubServer &) = delete;
  StubServer &operator=(const StubServer &) = delete;

  std::string url() const;  ///< http://127.0.0.1:PORT
  int connections() const { return connections_; }
  std::vector<StubRequest> log() const;

private:
  void accept_loop();
  void serve(int fd);
  bool stopping() const { return stop_; }

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<StubRequest> log_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

/// A port on 127.0.0.1 where nothing listens (bound, then closed).
int closed_port();

/// Writes one film in IMDb's file layout, gzipped, into the existing folder
/// DIR: just enough for the engine to find "The Matrix" (tt0133093, German
/// title "Matrix"). Throws std::runtime_error when a file cannot be written.
void write_one_film_dataset(const std::string &dir);

/// The dataset files of write_one_film_dataset with the rows of ROWS (file
/// name to lines, each ending in a newline) added under their headers.
void write_dataset(const std::string &dir, const std::map<std::string, std::string> &rows);

} // namespace cinetrove::test

#endif
