// svdrp.cc: the SVDRP client and the Vdr calls that go through it

#include "harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

[[noreturn]] void Fail(const std::string &what)
{
  throw std::runtime_error(what);
}

sockaddr_in Loopback(int port)
{
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

} // namespace

int FreePort()
{
  // Binding to port 0 lets the kernel choose a free port, and getsockname() then tells which.
  // Closing the socket gives up the port, so that vdr can bind it.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (bind(s, (sockaddr *)&a, sizeof(a)) < 0) {
    close(s);
    Fail("bind: " + std::string(strerror(errno)));
  }
  socklen_t l = sizeof(a);
  getsockname(s, (sockaddr *)&a, &l);
  close(s);
  return ntohs(a.sin_port);
}

std::string Reply::Text() const
{
  std::string r;
  for (size_t i = 0; i < lines.size(); i++)
    r += (i ? "\n" : "") + lines[i];
  return r;
}

// --- SvdrpClient ---------------------------------------------------------------

void SvdrpClient::Connect(int port, int replyTimeoutSec)
{
  Close();
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (connect(s, (sockaddr *)&a, sizeof(a)) < 0) {
    close(s);
    Fail("connect");
  }
  // sock and timeoutSec must be set before ReadLine(), which uses both. Clearing inbuf keeps bytes
  // left from an earlier connection from being read as the greeting.
  sock = s;
  timeoutSec = replyTimeoutSec;
  inbuf.clear();
  std::string greeting = ReadLine();
  if (greeting.compare(0, 3, "220") != 0) {
    Close();
    Fail("SVDRP greeting: " + greeting);
  }
}

void SvdrpClient::Close()
{
  // QUIT is a courtesy and its result is ignored, since vdr may be gone already; main() ignores
  // SIGPIPE, so such a write merely fails. Setting sock to -1 makes a second Close() do nothing
  // and lets Vdr::Cmd() connect anew.
  if (sock >= 0) {
    const char q[] = "QUIT\r\n";
    ssize_t w = write(sock, q, sizeof(q) - 1);
    (void)w;
    close(sock);
    sock = -1;
  }
}

std::string SvdrpClient::ReadLine()
{
  // The deadline covers the whole line, so bytes trickling in don't extend it. Each further line
  // of a reply gets a new one.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
  for (;;) {
    // One read may bring several lines or part of one. Complete lines are served from inbuf first,
    // and the rest stays there for the next call.
    size_t nl = inbuf.find('\n');
    if (nl != std::string::npos) {
      std::string l = inbuf.substr(0, nl);
      inbuf.erase(0, nl + 1);
      if (!l.empty() && l.back() == '\r')
        l.pop_back();
      return l;
    }
    pollfd pf{sock, POLLIN, 0};
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (ms <= 0 || poll(&pf, 1, ms) <= 0)
      Fail("SVDRP: no reply");
    char buf[4096];
    ssize_t n = read(sock, buf, sizeof(buf));
    if (n <= 0)
      Fail("SVDRP: connection closed");
    inbuf.append(buf, n);
  }
}

void SvdrpClient::Send(const std::string &s)
{
  size_t o = 0;
  while (o < s.size()) {
    // write() may take only part of the data, so the loop goes on from offset o.
    ssize_t w = write(sock, s.data() + o, s.size() - o);
    if (w <= 0)
      Fail("SVDRP: write failed");
    o += w;
  }
}

Reply SvdrpClient::Cmd(const std::string &command)
{
  Send(command + "\r\n");
  return ReadReply();
}

// A "-" after the code means more lines follow: "250-a" and "250 b" give code 250 and the lines
// "a" and "b". A bare "250" ends the reply with an empty line. The code kept is that of the last
// line.
Reply SvdrpClient::ReadReply()
{
  Reply r;
  for (;;) {
    std::string l = ReadLine();
    if (l.size() < 3)
      Fail("SVDRP: bad reply line '" + l + "'");
    r.code = atoi(l.substr(0, 3).c_str());
    r.lines.push_back(l.size() > 4 ? l.substr(4) : "");
    if (l.size() == 3 || l[3] != '-')
      break;
  }
  return r;
}

// --- Vdr over SVDRP ------------------------------------------------------------

Reply Vdr::Cmd(const std::string &command)
{
  // Connects on first use and again after a Close(). Under valgrind vdr runs far slower, hence the
  // longer reply timeout.
  if (!svdrp.Connected())
    svdrp.Connect(port, config.valgrind ? 180 : 60);
  return svdrp.Cmd(command);
}

Reply Vdr::CmdOk(const std::string &command)
{
  Reply r = Cmd(command);
  if (r.code < 200 || r.code > 299)
    Fail("SVDRP " + command + ": " + std::to_string(r.code) + " " + r.Text());
  return r;
}

void Vdr::Sync(int iterations)
{
  CmdOk("PLUG cinetrovetest SYNC " + std::to_string(iterations) + " " + std::to_string(config.valgrind ? 120000 : 30000));
}

void Vdr::Keys(const std::string &keys)
{
  CmdOk("PLUG cinetrovetest KEY " + keys);
  // Callers such as CloseMenu() and OpenItem() read the record right after this, so the wait
  // belongs here.
  Sync();
}

void Vdr::Hitk(const std::string &key)
{
  CmdOk("HITK " + key);
  Sync();
}

void Vdr::SwitchChannel(int number)
{
  CmdOk("CHAN " + std::to_string(number));
  Sync();
}

void Vdr::PutEpg(int channel, const std::vector<EpgEvent> &events)
{
  // Cmd() and not CmdOk(), because the go-ahead for the data is 354, outside 2xx.
  Reply r = Cmd("PUTE");
  if (r.code != 354)
    Fail("PUTE: " + r.Text());
  // The lone dot ends the data. Only then does the second reply come, and it must be read here, or
  // the next command would take it for its own.
  svdrp.Send(EpgData(ChannelByNumber(channel), events) + ".\r\n");
  Reply end = svdrp.ReadReply();
  if (end.code != 250)
    Fail("PUTE data: " + end.Text());
}

void Vdr::ClearEpg()
{
  CmdOk("CLRE");
  Sync();
}

void Vdr::PlayRecording(const std::string &name)
{
  // the video directory scanner runs in its own thread after the start
  std::string id;
  // Up to 200 tries with 50 ms between them, about 10 seconds plus the time of the commands. A
  // code other than 250 counts as not listed yet. The name is compared with the text after the
  // last space, so it can't contain a space itself; the id is the text before the first.
  for (int i = 0; i < 200 && id.empty(); i++) {
    Reply r = Cmd("LSTR");
    if (r.code == 250) {
      for (const std::string &l : r.lines) {
        size_t sp = l.rfind(' ');
        if (sp != std::string::npos && l.substr(sp + 1) == name)
          id = l.substr(0, l.find(' '));
      }
    }
    if (id.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (id.empty())
    Fail("recording " + name + " not listed");
  CmdOk("PLAY " + id);
  // The reply to PLAY isn't taken as proof that replay runs; the state is polled for about 4
  // seconds (200 times 20 ms).
  for (int i = 0; i < 200; i++) {
    if (State().find("replaying=1") != std::string::npos) {
      Sync();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Fail("replay of " + name + " did not start");
}

void Vdr::StopReplay()
{
  CmdOk("PLUG cinetrovetest STOPREPLAY");
  Sync();
}

std::string Vdr::State()
{
  return CmdOk("PLUG cinetrovetest STATE").Text();
}

} // namespace e2e
