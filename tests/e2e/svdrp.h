// svdrp.h: a client for vdr's SVDRP port on 127.0.0.1

#ifndef CINETROVE_E2E_SVDRP_H
#define CINETROVE_E2E_SVDRP_H

#include <string>
#include <vector>

namespace e2e {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  std::string Text() const;   // lines joined with '\n'
};

// One connection. Faults (refused, closed, no reply in time) throw
// std::runtime_error.
class SvdrpClient {
public:
  SvdrpClient() = default;
  ~SvdrpClient() { Close(); }
  SvdrpClient(const SvdrpClient &) = delete;
  SvdrpClient &operator=(const SvdrpClient &) = delete;

  // Connects and reads the 220 greeting; a reply may take replyTimeoutSec.
  void Connect(int port, int replyTimeoutSec);
  bool Connected() const { return sock >= 0; }
  void Close();                                // QUIT, then close
  Reply Cmd(const std::string &command);       // one line out, one reply in
  void Send(const std::string &bytes);         // raw, e.g. PUTE data
  Reply ReadReply();

private:
  int sock = -1;
  int timeoutSec = 60;
  std::string inbuf;
  std::string ReadLine();
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

} // namespace e2e

#endif
