// test_online_server.h: a loopback HTTP server for the online tests and
// the online benchmark. It answers from a handler, counts connections and
// can be slow or reset the connection on purpose.
#ifndef CINETROVE_TEST_ONLINE_SERVER_H
#define CINETROVE_TEST_ONLINE_SERVER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cinetrove::test {

struct StubRequest {
  std::string target;                          ///< path and query
  std::map<std::string, std::string> headers;  ///< names in lower case
};

struct StubReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int delay_ms = 0;    ///< wait this long before answering
  bool reset = false;  ///< drop the connection with a TCP reset instead
};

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

} // namespace cinetrove::test

#endif
