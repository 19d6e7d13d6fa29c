// harness.cc: runs the real vdr headless for the end-to-end tests

#include "harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef E2E_TOP
// Used when the build sets no path; CINETROVE_TOP in the environment goes before either, see
// TopDir().
#define E2E_TOP "../.."
#endif
#ifndef E2E_BENCH
#define E2E_BENCH "."
#endif

namespace e2e {

namespace {

// The attribute lets functions with a result, such as ChannelByNumber(), end in Fail() without a
// return.
[[noreturn]] void Fail(const std::string &what)
{
  throw std::runtime_error(what);
}

void SleepMs(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<std::string> SplitTabs(const std::string &line)
{
  // Empty fields are kept and the result has at least one element: "" gives one empty string,
  // "a\t\tb" gives three fields. ParseRecord() relies on this when it takes parts[0].
  std::vector<std::string> r;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    r.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos)
      break;
    start = t + 1;
  }
  return r;
}

// Arguments of -P are split by vdr at blanks; a backslash keeps the next
// character as it is.
std::string PluginArg(const std::string &s)
{
  std::string r;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\\' || c == '"' || c == '\'')
      r += '\\';
    r += c;
  }
  return r;
}

int FreePort()
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() then tells which port it took.
  a.sin_port = 0;
  if (bind(s, (sockaddr *)&a, sizeof(a)) < 0)
    Fail("bind: " + std::string(strerror(errno)));
  socklen_t l = sizeof(a);
  getsockname(s, (sockaddr *)&a, &l);
  int port = ntohs(a.sin_port);
  // The socket must be closed for vdr to bind the port. Nothing reserves the number from here on,
  // so it should be used soon.
  close(s);
  return port;
}

int DecodeStatus(int st)
{
  if (WIFEXITED(st))
    return WEXITSTATUS(st);
  // A child ended by SIGKILL (9) gives 137, as in a shell.
  if (WIFSIGNALED(st))
    return 128 + WTERMSIG(st);
  return -1;
}

// Waits for the child for up to ms; true when it has ended.
bool WaitFor(pid_t pid, int ms, int *status)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st;
    // A child found here is reaped, so its pid must not be waited for or signalled again; callers
    // set their pid to -1.
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      *status = DecodeStatus(st);
      return true;
    }
    // waitpid() fails when there is no such child to wait for; this counts as ended, with the
    // unknown status -1.
    if (r < 0) {
      *status = -1;
      return true;
    }
    // Tested after waitpid(), so a limit of 0 still looks once; Start() and Alive() use it that
    // way.
    if (std::chrono::steady_clock::now() > end)
      return false;
    SleepMs(10);
  }
}

// Minimal MPEG-2 transport stream: PAT, PMT and a few video packets, enough
// for vdr to accept the recording for replay.
unsigned Crc32(const unsigned char *d, size_t n)
{
  // All ones at the start, top bit first and no inversion at the end, as the CRC in MPEG-2
  // sections demands.
  unsigned crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= unsigned(d[i]) << 24;
    for (int b = 0; b < 8; b++)
      crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// One packet of 188 bytes: 4 of header, a zero pointer byte if it starts a section, then the
// payload. The loop does not check the length, so the payload must not exceed 184 bytes, or 183
// for a section.
std::string TsPacket(int pid, bool pusi, int cc, const std::vector<unsigned char> &payload, bool section)
{
  std::string p(188, '\xff');
  p[0] = 0x47;
  p[1] = char((pusi ? 0x40 : 0) | ((pid >> 8) & 0x1F));
  p[2] = char(pid & 0xFF);
  // 0x10 says that only payload follows the header; the continuity counter has four bits and wraps
  // after 15.
  p[3] = char(0x10 | (cc & 0x0F));
  size_t o = 4;
  if (section)
    p[o++] = 0; // pointer field
  for (unsigned char c : payload)
    p[o++] = char(c);
  return p;
}

std::vector<unsigned char> WithCrc(std::vector<unsigned char> s)
{
  unsigned c = Crc32(s.data(), s.size());
  // The highest byte comes first, as MPEG-2 stores its numbers.
  s.push_back(c >> 24);
  s.push_back(c >> 16);
  s.push_back(c >> 8);
  s.push_back(c);
  return s;
}

std::string TsFixture()
{
  std::string ts;
  ts += TsPacket(0, true, 0, WithCrc({0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00}), true);
  // The length 18 counts what follows it: 5 header bytes, 4 for the PCR pid and program info, 5
  // for the one stream and 4 of CRC. The bytes E1 01 name pid 0x101, which the video packets below
  // use.
  ts += TsPacket(0x100, true, 0, WithCrc({0x02, 0xB0, 18, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x01, 0xF0, 0x00,
                                         0x02, 0xE1, 0x01, 0xF0, 0x00}), true);
  for (int i = 0; i < 6; i++) {
    std::vector<unsigned char> pes;
    // Packets 0 and 3 begin a PES packet and set the start flag; the others have an empty payload
    // and carry nothing but 0xFF filling.
    if (i % 3 == 0)
      pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB3};
    ts += TsPacket(0x101, i % 3 == 0, i, pes, false);
  }
  return ts;
}

std::string IndexEntry(unsigned long long offset, bool independent, int fileNumber)
{
  // tIndexTs: offset:40, reserved:7, independent:1, number:16 (little endian)
  unsigned long long v = (offset & 0xFFFFFFFFFFULL) | (independent ? 1ULL << 47 : 0) | (unsigned long long)(fileNumber & 0xFFFF) << 48;
  std::string r;
  // Writes v byte by byte so the layout does not depend on the host: bit 47, the independent flag,
  // ends up as 0x80 in the sixth byte.
  for (int i = 0; i < 8; i++)
    r += char((v >> (8 * i)) & 0xFF);
  return r;
}

} // namespace

// --- files -------------------------------------------------------------------

std::string ReadFile(const std::string &path, bool *exists)
{
  // A missing file reads as empty, like an empty one; a caller that must tell them apart, as
  // FakeCalls() does, passes exists.
  FILE *f = fopen(path.c_str(), "rb");
  if (exists)
    *exists = f != nullptr;
  if (!f)
    return "";
  std::string r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    r.append(buf, n);
  fclose(f);
  return r;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
  // Replaces the old content. fopen() follows a symbolic link, so a caller that wants to replace
  // the link itself must unlink it first.
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    Fail("can't write " + path + ": " + strerror(errno));
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<std::string> ListDir(const std::string &dir)
{
  std::vector<std::string> r;
  if (DIR *d = opendir(dir.c_str())) {
    // Skips "." and ".." and with them all hidden files; the sort below is needed because
    // readdir() promises no order.
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        r.push_back(e->d_name);
    closedir(d);
  }
  std::sort(r.begin(), r.end());
  return r;
}

bool FileExists(const std::string &path)
{
  struct stat st;
  // lstat() does not follow links, so a link whose target is missing still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string &path)
{
  // FTW_DEPTH visits the contents before their directory, which remove() can delete only when
  // empty. FTW_PHYS keeps the walk from following links, so the plugins linked into a Vdr
  // directory are not deleted with it. The first failure ends the walk, and a missing path is no
  // error to the caller.
  nftw(path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
}

void RemoveSharedFiles()
{
  // These lie outside the directory of any Vdr, so its destructor does not remove them.
  RemoveTree("/tmp/moviedata");
  RemoveTree("/tmp/img.jpg");
}

std::string TopDir()
{
  const char *top = getenv("CINETROVE_TOP");
  // An empty variable counts as not set.
  return top && *top ? top : E2E_TOP;
}

std::string BenchDir()
{
  return E2E_BENCH;
}

static void MkDir(const std::string &p)
{
  // An existing directory is fine: two recordings of the same name share their parent directory.
  if (mkdir(p.c_str(), 0755) < 0 && errno != EEXIST)
    Fail("mkdir " + p + ": " + strerror(errno));
}

static void Link(const std::string &target, const std::string &name)
{
  // symlink() does not replace an existing name, so the old one has to go first.
  unlink(name.c_str());
  if (symlink(target.c_str(), name.c_str()) < 0)
    Fail("symlink " + name + ": " + strerror(errno));
}

// --- record --------------------------------------------------------------------

std::string Unescape(const std::string &s, bool *isNull)
{
  // Compared before unescaping: the field \N alone is null, while a text that really reads \N
  // arrives with its backslash doubled and is kept.
  if (isNull)
    *isNull = s == "\\N";
  if (s == "\\N")
    return "";
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    // A backslash at the very end has nothing to escape and is copied as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      switch (c) {
        case 't': r += '\t'; break;
        case 'n': r += '\n'; break;
        case 'r': r += '\r'; break;
        default: r += c;
      }
    } else
      r += s[i];
  }
  return r;
}

std::string RecLine::F(size_t i) const
{
  // Null and missing fields both read as ""; IsNull() tells them apart, being true just for a
  // field that is there and null.
  return i < fields.size() && fields[i] ? *fields[i] : "";
}

bool RecLine::IsNull(size_t i) const
{
  return i < fields.size() && !fields[i];
}

std::vector<RecLine> ParseRecord(const std::string &text)
{
  std::vector<RecLine> r;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos)
      break; // a partial last line is not complete yet
    // Split first, unescape later: a tab within a value is still written as \t here and so does
    // not divide the field.
    std::vector<std::string> parts = SplitTabs(text.substr(start, nl - start));
    RecLine l;
    l.kind = parts[0];
    for (size_t i = 1; i < parts.size(); i++) {
      bool null;
      std::string v = Unescape(parts[i], &null);
      l.fields.push_back(null ? Field() : Field(v));
    }
    r.push_back(l);
    start = nl + 1;
  }
  return r;
}

std::string ItemLabel(const std::string &text)
{
  // Drops the number vdr puts before a menu entry: " 3 Cinetrove" gives "Cinetrove". Digits count
  // as such a number only with a blank after them, so "3D Test" and a lone "12" stay whole.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos)
    return "";
  size_t j = i;
  while (j < text.size() && isdigit((unsigned char)text[j]))
    j++;
  if (j > i && j < text.size() && text[j] == ' ')
    return text.substr(j + 1);
  return text.substr(i);
}

// --- fixtures --------------------------------------------------------------------

const std::vector<Channel> &Channels()
{
  // Built at the first call and kept until the program ends, so the references ChannelByNumber()
  // returns stay valid.
  static const std::vector<Channel> list = [] {
    std::vector<Channel> l;
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9})
      l.push_back({n, "Kanal " + std::to_string(n), "S19.2E-1-" + std::to_string(1000 + n) + "-" + std::to_string(100 + n)});
    return l;
  }();
  return list;
}

const Channel &ChannelByNumber(int number)
{
  for (const Channel &c : Channels())
    if (c.number == number)
      return c;
  Fail("no fixture channel " + std::to_string(number));
}

std::vector<EpgEvent> PresentAndFollowing(unsigned firstId, const std::string &presentTitle, const std::string &followingTitle)
{
  // Taken once for both events: the first runs from now - 600 to now + 3000, just when the second
  // begins.
  time_t now = time(nullptr);
  return {
    {firstId, now - 600, 3600, presentTitle, "Present short", "Broadcast text of " + presentTitle, {"2 03 deu stereo"}},
    {firstId + 1, now + 3000, 3600, followingTitle, "Following short", "Broadcast text of " + followingTitle, {}},
  };
}

std::string Reply::Text() const
{
  std::string r;
  // Joins the lines with line breaks between them and none at the end.
  for (size_t i = 0; i < lines.size(); i++)
    r += (i ? "\n" : "") + lines[i];
  return r;
}

// --- Vdr ---------------------------------------------------------------------

Vdr::Vdr(VdrConfig c) : config(std::move(c))
{
  // An array, not a pointer to a literal, because mkdtemp() writes the final name over the X
  // characters.
  char tmpl[] = "/tmp/cinetrove-e2e.XXXXXX";
  if (!mkdtemp(tmpl))
    Fail("mkdtemp: " + std::string(strerror(errno)));
  dir = tmpl;
  // The files are ready once the constructor returns, so a test can change them or call RunOnce()
  // before Start().
  MakeDirs();
}

Vdr::~Vdr()
{
  // vdr must have ended before its directory is removed, as it still writes there while it shuts
  // down.
  if (pid > 0)
    Stop();
  // The variable counts even when empty; the directory then stays for a look at the logs.
  if (!getenv("CINETROVE_E2E_KEEP"))
    RemoveTree(dir);
  else
    fprintf(stderr, "kept %s\n", dir.c_str());
}

void Vdr::MakeDirs()
{
  // MkDir() makes one level at a time, so each parent is listed before its children.
  for (const char *d : {"conf", "video", "cache", "res", "lib", "locale", "locale/de_DE", "locale/de_DE/LC_MESSAGES", "bin", "fake"})
    MkDir(dir + "/" + d);
  std::string setup = "OSDSkin = cinetrovetest\nOSDTheme = default\nOSDMessageTime = 1\nSVDRPPeering = 0\n"
                      "EPGScanTimeout = 0\nEmergencyExit = 0\n";
  if (!config.language.empty())
    setup += "OSDLanguage = " + config.language + "\n";
  setup += "CurrentChannel = " + std::to_string(config.startChannel) + "\n";
  for (auto &kv : config.setup)
    setup += kv.first + " = " + kv.second + "\n";
  WriteFile(dir + "/conf/setup.conf", setup);
  WriteFile(dir + "/conf/svdrphosts.conf", "127.0.0.1\n");
  WriteFile(dir + "/conf/sources.conf", "S19.2E  Astra 1\n");
  std::string channels;
  int expect = 1;
  for (const Channel &c : Channels()) {
    // Channel 8 follows 6, so expect is 7 and ":@8" is written to move vdr's numbering on.
    if (c.number != expect)
      channels += ":@" + std::to_string(c.number) + "\n";
    expect = c.number + 1;
    // The numbers must give the same channel ID as Channels(), because PutEpg() addresses the
    // channel by that ID: for channel 5 the service is 105, the network 1 and the transport stream
    // 1005.
    channels += c.name + ";Test:" + std::to_string(11000 + c.number) + ":HC34M2S0:S19.2E:27500:" + std::to_string(200 + c.number) +
                "=2:" + std::to_string(300 + c.number) + "=deu@3:0:0:" + std::to_string(100 + c.number) + ":1:" +
                std::to_string(1000 + c.number) + ":0\n";
  }
  WriteFile(dir + "/conf/channels.conf", channels);
  // vdr adds its API version to the library name when it loads a plugin, so the links must carry
  // that ending.
  Link(BenchDir() + "/libvdr-cinetrovetest.so.2.6.0", dir + "/lib/libvdr-cinetrovetest.so.2.6.0");
  Link(TopDir() + "/libvdr-cinetrove.so.2.6.0", dir + "/lib/libvdr-cinetrove.so.2.6.0");
  Link("/usr/share/locale/de_DE/LC_MESSAGES/vdr.mo", dir + "/locale/de_DE/LC_MESSAGES/vdr.mo");
  Link(TopDir() + "/po/de_DE.mo", dir + "/locale/de_DE/LC_MESSAGES/vdr-cinetrove.mo");
  Link(BenchDir() + "/fake-cinetrove.sh", dir + "/bin/cinetrove.sh");
  int n = 0;
  for (const Recording &r : config.recordings) {
    std::string rd = dir + "/video/" + r.name;
    MkDir(rd);
    // one minute apart so every recording has a distinct directory
    char stamp[64];
    // The counter runs over all recordings, not per name; it becomes the minute and must stay
    // below 60.
    snprintf(stamp, sizeof(stamp), "/2020-01-01.20.%02d.5-0.rec", n++);
    rd += stamp;
    MkDir(rd);
    std::string info = "C " + ChannelByNumber(5).id + " " + ChannelByNumber(5).name + "\n";
    info += "E 4711 1577909700 1800 4E 0\n";
    // nullopt leaves the T line out, an empty title writes one without text.
    if (r.title)
      info += "T " + *r.title + "\n";
    if (!r.shortText.empty())
      info += "S " + r.shortText + "\n";
    if (!r.description.empty())
      info += "D " + r.description + "\n";
    for (const std::string &x : r.components)
      info += "X " + x + "\n";
    info += "F 25\nP 50\nL 99\n";
    WriteFile(rd + "/info", info);
    std::string ts = TsFixture();
    WriteFile(rd + "/00001.ts", ts);
    WriteFile(rd + "/index", IndexEntry(0, true, 1) + IndexEntry(3 * 188, true, 1));
  }
}

std::vector<std::string> Vdr::Argv(const std::vector<std::string> &extra) const
{
  std::vector<std::string> a;
  if (config.valgrind) {
    // valgrind has to come before vdr with its own options. With an error found, vdr's exit status
    // becomes 99, so a test that expects 0 from Stop() fails.
    a = {"valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
         "--errors-for-leak-kinds=definite", "--num-callers=30", "--keep-debuginfo=yes", "--log-file=" + dir + "/valgrind.log"};
  }
  const char *bin = getenv("VDR");
  a.push_back(bin ? bin : "/usr/bin/vdr");
  // Keeps vdr away from the machine: no EPG data file (-E-), no keyboard, no DVB devices (-D-) and
  // no watchdog (-w 0), which could end a slow run under valgrind.
  a.insert(a.end(), {"-c", dir + "/conf", "-v", dir + "/video", "--cachedir=" + dir + "/cache", "--resdir=" + dir + "/res",
                     "-L", dir + "/lib", "--localedir=" + dir + "/locale", "-E-", "--no-kbd", "-D-", "-w", "0",
                     "-p", std::to_string(port), "-l", std::to_string(config.logLevel)});
  // Plugin name and arguments form one element of argv, which vdr splits itself; hence PluginArg()
  // on the values.
  a.push_back("-Pcinetrovetest -r " + PluginArg(dir + "/record"));
  if (config.withCinetrove) {
    std::string p = "-Pcinetrove";
    for (const std::string &s : config.cinetroveArgs)
      p += " " + PluginArg(s);
    a.push_back(p);
  }
  // Options for a single run come last, see RunOnce().
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

std::vector<std::string> Vdr::Env() const
{
  // The child gets this list in place of the test's own environment, so settings of the user do
  // not leak in. dir/bin stands first in PATH so that its cinetrove.sh is found before any
  // installed one.
  std::vector<std::string> env = {"LANG=C.UTF-8", "HOME=" + dir, "PATH=" + dir + "/bin:/usr/local/bin:/usr/bin:/bin",
          "LD_PRELOAD=" + BenchDir() + "/syslogshim.so", "CINETROVE_SYSLOG=" + dir + "/syslog",
          "CINETROVE_FAKE_DIR=" + FakeDir(), "CINETROVE_RECORD=" + dir + "/record", "TMPDIR=/tmp"};
  env.insert(env.end(), config.env.begin(), config.env.end());
  return env;
}

pid_t Vdr::Spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err) const
{
  std::vector<std::string> env = Env();
  pid_t p = fork();
  if (p < 0)
    Fail("fork: " + std::string(strerror(errno)));
  if (p == 0) {
    // Appending keeps the output of earlier runs after Restart(); RunOnce() removes its files
    // beforehand to begin empty.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int n = open("/dev/null", O_RDONLY);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    // keep the test binary's lock and sockets out of vdr
    for (int fd = 3; fd < 1024; fd++)
      close(fd);
    // _exit() and not exit(): the child must not run the test program's exit handlers or write out
    // its buffered output a second time.
    if (chdir(dir.c_str()) < 0)
      _exit(126);
    // The pointers refer to the strings in argv and env, which stay unchanged until the exec. Both
    // arrays need the null pointer at their end.
    std::vector<char *> av, ev;
    for (auto &s : argv)
      av.push_back(const_cast<char *>(s.c_str()));
    av.push_back(nullptr);
    for (auto &s : env)
      ev.push_back(const_cast<char *>(s.c_str()));
    ev.push_back(nullptr);
    // The program is looked up in the PATH of the test process, not in the one passed on; this
    // matters for valgrind, which is given without a directory.
    execvpe(av[0], av.data(), ev.data());
    // Reached only when the exec failed; 127 is what a shell reports for a command not found.
    _exit(127);
  }
  return p;
}

void Vdr::Start()
{
  if (pid > 0)
    Fail("vdr already running");
  // A new port for each start, so a restart does not depend on the old one being free again.
  port = FreePort();
  pid = Spawn(Argv({}), dir + "/stdout", dir + "/stderr");
  int limit = config.valgrind ? 120000 : 20000;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  for (;;) {
    int st;
    // Looked at before connecting, so a vdr that gave up at once is reported with its status and
    // stderr instead of after the whole time limit.
    if (WaitFor(pid, 0, &st)) {
      pid = -1;
      Fail("vdr ended at start with status " + std::to_string(st) + ": " + Stderr());
    }
    // Connect() throws as long as nobody listens on the port; until the limit that just means
    // trying again.
    try {
      Connect();
      break;
    } catch (const std::exception &) {
      if (std::chrono::steady_clock::now() > end) {
        // Stops the silent vdr first, as Fail() leaves by an exception.
        Stop();
        Fail("vdr does not answer on SVDRP");
      }
      SleepMs(50);
    }
  }
  Sync(1);
}

int Vdr::Stop()
{
  // Also the answer when Alive() has already found vdr ended, as that reaps it and clears pid.
  if (pid <= 0)
    return -1;
  int st = -1;
  kill(pid, SIGTERM);
  // vdr notices the signal after the main loop's idle wait; a key ends it
  if (sock >= 0) {
    // An error is ignored, since vdr may already be closing the connection. Without an open
    // connection no key is sent.
    try {
      Cmd("PLUG cinetrovetest KEY User9");
    } catch (const std::exception &) {
    }
  }
  Disconnect();
  if (!WaitFor(pid, config.valgrind ? 120000 : 20000, &st)) {
    // The status becomes 137 then, so a vdr that hangs at its end cannot pass for one that exited
    // with 0.
    kill(pid, SIGKILL);
    WaitFor(pid, 5000, &st);
  }
  pid = -1;
  return st;
}

void Vdr::Restart()
{
  // The directory stays as it is: the settings vdr saved, the record and the logs are all still
  // there for the new process.
  Stop();
  Start();
}

bool Vdr::Alive()
{
  if (pid <= 0)
    return false;
  int st;
  // This reaps an ended vdr and forgets its pid and status; a later Stop() returns -1.
  if (WaitFor(pid, 0, &st)) {
    pid = -1;
    return false;
  }
  return true;
}

std::string Vdr::Stdout() const { return ReadFile(dir + "/stdout"); }
std::string Vdr::Stderr() const { return ReadFile(dir + "/stderr"); }
std::string Vdr::ValgrindLog() const { return ReadFile(dir + "/valgrind.log"); }

RunResult Vdr::RunOnce(const std::vector<std::string> &args, int timeoutSec)
{
  // Argv() passes a port even for a run that just prints something; one chosen earlier by Start()
  // is kept.
  if (port == 0)
    port = FreePort();
  RunResult r;
  std::string out = dir + "/once.out", err = dir + "/once.err";
  unlink(out.c_str());
  unlink(err.c_str());
  // The process is held in a local variable, so a vdr begun with Start() goes on untouched and
  // Stop() does not concern this one.
  pid_t p = Spawn(Argv(args), out, err);
  if (!WaitFor(p, timeoutSec * 1000, &r.status)) {
    r.timedOut = true;
    kill(p, SIGKILL);
    WaitFor(p, 5000, &r.status);
  }
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// --- SVDRP -------------------------------------------------------------------

void Vdr::Connect()
{
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(s, (sockaddr *)&a, sizeof(a)) < 0) {
    close(s);
    Fail("connect");
  }
  // Set only once the connection stands, so sock >= 0 means connected. Bytes left over from an
  // earlier connection must not be taken for replies on this one.
  sock = s;
  inbuf.clear();
  // The greeting has to be read here, or it would be taken for the reply to the first command.
  std::string greeting = ReadLine();
  if (greeting.compare(0, 3, "220") != 0) {
    Disconnect();
    Fail("SVDRP greeting: " + greeting);
  }
}

void Vdr::Disconnect()
{
  if (sock >= 0) {
    const char q[] = "QUIT\r\n";
    // The result does not matter, the socket is closed either way.
    ssize_t w = write(sock, q, sizeof(q) - 1);
    (void)w;
    close(sock);
    sock = -1;
  }
}

std::string Vdr::ReadLine()
{
  // One limit for the whole line, however many reads it takes.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(config.valgrind ? 180 : 60);
  for (;;) {
    // A read may bring several lines or part of one. The buffer is searched before reading, and
    // what follows the line stays in inbuf for the next call.
    size_t nl = inbuf.find('\n');
    if (nl != std::string::npos) {
      std::string l = inbuf.substr(0, nl);
      inbuf.erase(0, nl + 1);
      if (!l.empty() && l.back() == '\r')
        l.pop_back();
      return l;
    }
    pollfd pf{sock, POLLIN, 0};
    // Worked out anew in each round. The test for ms <= 0 must come before poll(), which takes a
    // negative time as waiting for ever.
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

void Vdr::WriteAll(const std::string &s)
{
  size_t o = 0;
  // write() may accept just part of the data, so it continues from what was taken.
  while (o < s.size()) {
    ssize_t w = write(sock, s.data() + o, s.size() - o);
    if (w <= 0)
      Fail("SVDRP: write failed");
    o += w;
  }
}

Reply Vdr::Cmd(const std::string &command)
{
  // Connects when needed, so a test can go on after Disconnect() without a step of its own.
  if (sock < 0)
    Connect();
  WriteAll(command + "\r\n");
  return ReadReply();
}

Reply Vdr::ReadReply()
{
  Reply r;
  for (;;) {
    std::string l = ReadLine();
    if (l.size() < 3)
      Fail("SVDRP: bad reply line '" + l + "'");
    r.code = atoi(l.substr(0, 3).c_str());
    // "250-first" gives the code 250 and the text "first", and the '-' says that more lines
    // follow. "250 last" or a bare "250" ends the reply. The code kept is that of the last line.
    r.lines.push_back(l.size() > 4 ? l.substr(4) : "");
    if (l.size() == 3 || l[3] != '-')
      break;
  }
  return r;
}

Reply Vdr::CmdOk(const std::string &command)
{
  Reply r = Cmd(command);
  // Just 2xx passes. PUTE answers 354 first, which is why PutEpg() goes through Cmd().
  if (r.code < 200 || r.code > 299)
    Fail("SVDRP " + command + ": " + std::to_string(r.code) + " " + r.Text());
  return r;
}

void Vdr::Sync(int iterations)
{
  // A failed wait makes CmdOk() throw, so callers that return have really been synchronised.
  CmdOk("PLUG cinetrovetest SYNC " + std::to_string(iterations) + " " + std::to_string(config.valgrind ? 120000 : 30000));
}

void Vdr::Keys(const std::string &keys)
{
  // keys may hold several key names with blanks between them, sent as one command and followed by
  // a single Sync().
  CmdOk("PLUG cinetrovetest KEY " + keys);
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
  Reply r = Cmd("PUTE");
  // 354 asks for the data; after any other answer vdr would read the lines as commands, so nothing
  // is sent.
  if (r.code != 354)
    Fail("PUTE: " + r.Text());
  const Channel &c = ChannelByNumber(channel);
  std::string data = "C " + c.id + " " + c.name + "\r\n";
  for (const EpgEvent &e : events) {
    data += "E " + std::to_string(e.id) + " " + std::to_string((long)e.start) + " " + std::to_string(e.duration) + " 4E 0\r\n";
    if (!e.title.empty())
      data += "T " + e.title + "\r\n";
    if (!e.shortText.empty())
      data += "S " + e.shortText + "\r\n";
    if (!e.description.empty()) {
      // Changes a copy, so the caller's event keeps its line breaks.
      std::string d = e.description;
      for (char &ch : d)
        if (ch == '\n')
          ch = '|'; // epg.data writes line breaks as '|'
      data += "D " + d + "\r\n";
    }
    for (const std::string &x : e.components)
      data += "X " + x + "\r\n";
    data += "e\r\n";
  }
  // "c" closes the channel and the lone dot ends the input; vdr sends its second reply only after
  // the dot.
  data += "c\r\n.\r\n";
  WriteAll(data);
  Reply end = ReadReply();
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
  // Up to 200 tries 50 ms apart, about 10 seconds; the loop ends as soon as the name is found.
  for (int i = 0; i < 200 && id.empty(); i++) {
    Reply r = Cmd("LSTR");
    if (r.code == 250) {
      for (const std::string &l : r.lines) {
        // An LSTR line begins with the recording's number and ends with its name. The name is what
        // follows the last blank, so a recording to be played here must have none in its name.
        size_t sp = l.rfind(' ');
        if (sp != std::string::npos && l.substr(sp + 1) == name)
          id = l.substr(0, l.find(' '));
      }
    }
    if (id.empty())
      SleepMs(50);
  }
  if (id.empty())
    Fail("recording " + name + " not listed");
  CmdOk("PLAY " + id);
  // The reply to PLAY does not prove that the replay runs, so the state is asked up to 200 times,
  // 20 ms apart.
  for (int i = 0; i < 200; i++) {
    if (State().find("replaying=1") != std::string::npos) {
      Sync();
      return;
    }
    SleepMs(20);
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

// --- record and log ----------------------------------------------------------

std::vector<RecLine> Vdr::Record() const
{
  // Reads the whole file each time; the result covers everything since the directory was made,
  // restarts included.
  return ParseRecord(ReadFile(dir + "/record"));
}

std::vector<RecLine> Vdr::RecordSince(size_t mark) const
{
  std::vector<RecLine> all = Record();
  // mark is a number of lines, such as Record().size() before an action. Limited to the size so
  // that a mark past the end gives an empty list.
  if (mark > all.size())
    mark = all.size();
  return std::vector<RecLine>(all.begin() + mark, all.end());
}

MenuState Vdr::Menu() const
{
  MenuState m;
  // Plays the whole record from its start, each line changing the state as the menu did; what is
  // left at the end is the menu now. There is no state kept between calls.
  for (const RecLine &l : Record()) {
    if (l.kind == "menu.Open") {
      m = MenuState();
      m.open = true;
    } else if (l.kind == "menu.Close")
      m = MenuState();
    else if (l.kind == "menu.Clear") {
      // Clears items, cursor and event but leaves the menu open with its title and buttons.
      m.items.clear();
      m.current = -1;
      m.eventCalled = false;
      m.event.reset();
    } else if (l.kind == "menu.SetTitle")
      m.title = l.F(0);
    else if (l.kind == "menu.SetButtons")
      m.buttons = l.fields;
    else if (l.kind == "menu.SetItem") {
      // Fields are the text, the position and the cursor flag. Items may come in any order:
      // position 4 in a list of two makes it five long, with empty texts between.
      size_t i = atoi(l.F(1).c_str());
      if (m.items.size() <= i)
        m.items.resize(i + 1);
      m.items[i] = l.F(0);
      if (l.F(2) == "1")
        m.current = int(i);
    } else if (l.kind == "menu.SetEvent") {
      // Tells a call with a null event, which leaves event empty, from no call at all.
      m.eventCalled = true;
      if (l.IsNull(0) && l.fields.size() == 1)
        m.event.reset();
      else {
        EventShown e;
        // Copied as fields and not through F(), so that a null text stays distinct from an empty
        // one.
        e.title = l.fields[0];
        e.shortText = l.fields[1];
        e.description = l.fields[2];
        e.id = strtoul(l.F(3).c_str(), nullptr, 10);
        e.start = atol(l.F(4).c_str());
        e.duration = atoi(l.F(5).c_str());
        e.components = l.F(6);
        m.event = e;
      }
    }
  }
  return m;
}

std::vector<std::pair<int, std::string>> Vdr::Syslog() const
{
  std::vector<std::pair<int, std::string>> r;
  std::string text = ReadFile(dir + "/syslog");
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    // A last line without its line break is still being written and is left out.
    if (nl == std::string::npos)
      break;
    std::string line = text.substr(start, nl - start);
    start = nl + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
      continue;
    std::string msg = Unescape(line.substr(tab + 1));
    // Removes a bracketed prefix: "[1234] text" becomes "text". A message with no "] " in it stays
    // whole.
    if (msg.size() > 1 && msg[0] == '[') {
      size_t close = msg.find("] ");
      if (close != std::string::npos)
        msg = msg.substr(close + 2);
    }
    // atoi() stops at the tab, so the whole line gives just the number in front of it.
    r.push_back({atoi(line.c_str()), msg});
  }
  return r;
}

std::vector<std::string> Vdr::CinetroveLog() const
{
  std::vector<std::string> r;
  for (auto &l : Syslog())
    if (l.second.compare(0, 11, "Cinetrove: ") == 0)
      r.push_back(std::to_string(l.first) + " " + l.second);
  return r;
}

std::string Vdr::SetupConf() const
{
  return ReadFile(dir + "/conf/setup.conf");
}

std::optional<std::string> Vdr::SetupValue(const std::string &key) const
{
  std::istringstream in(SetupConf());
  std::string line;
  std::optional<std::string> r;
  // Blanks around the '=' are dropped, those at the end of the value kept. If a key appears twice,
  // the last line counts.
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ')
      k.pop_back();
    while (!v.empty() && v.front() == ' ')
      v.erase(0, 1);
    if (k == key)
      r = v;
  }
  return r;
}

// --- menus -------------------------------------------------------------------

void Vdr::CloseMenu()
{
  // The menu is checked before each press, because with none open the same key would open the main
  // menu.
  for (int i = 0; i < 3 && Menu().open; i++)
    Keys("Menu"); // kMenu closes any open menu, submenus included
  if (Menu().open)
    Fail("menu does not close");
}

void Vdr::OpenMainMenu()
{
  // Starts from a closed menu, otherwise the key below would close the open one.
  CloseMenu();
  Keys("Menu");
  if (!Menu().open)
    Fail("main menu does not open");
}

void Vdr::OpenItem(const std::string &label, bool prefix)
{
  MenuState m = Menu();
  int target = -1;
  for (size_t i = 0; i < m.items.size(); i++) {
    std::string l = ItemLabel(m.items[i]);
    // The search does not stop at a match, so of several equal labels the last is taken.
    if (prefix ? l.compare(0, label.size(), label) == 0 : l == label)
      target = int(i);
  }
  if (target < 0)
    Fail("no menu item '" + label + "' in menu '" + m.title + "'");
  std::string keys;
  // From cursor 1 to target 4 this gives " Down Down Down"; substr(1) drops the first blank. One
  // of the two loops runs, or neither.
  for (int i = m.current; i < target; i++)
    keys += " Down";
  for (int i = m.current; i > target; i--)
    keys += " Up";
  if (!keys.empty())
    Keys(keys.substr(1));
  // Checked before Ok: if the cursor moved otherwise than counted, Ok would open the wrong entry.
  if (Menu().current != target)
    Fail("cursor did not reach '" + label + "'");
  Keys("Ok");
}

void Vdr::OpenCinetrove()
{
  OpenMainMenu();
  OpenItem("Cinetrove");
}

void Vdr::OpenPluginSetup(const std::string &plugin)
{
  OpenMainMenu();
  // The entry is found by its translated text, so the label must follow the configured language.
  OpenItem(config.language == "de_DE" ? "Einstellungen" : "Setup");
  OpenItem("Plugins");
  // The rest of the entry after the bracket varies, hence the prefix search. The " (" keeps
  // "cinetrove" from matching "cinetrovetest".
  OpenItem(plugin + " (", true);
}

// --- real script -------------------------------------------------------------

std::string ShellWord(const std::string &s)
{
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void Vdr::UseRealScript(const std::string &conf)
{
  std::string wrapper = dir + "/bin/cinetrove.sh";
  // The name is a link to the bench's fake script; writing without removing it would overwrite
  // that script for all tests.
  unlink(wrapper.c_str());
  // The values are set for this one program, and exec puts it in the wrapper's place. "$@" hands
  // on each argument as it came, blanks included.
  WriteFile(wrapper, "#!/bin/sh\nCINETROVE_CONF=" + ShellWord(conf) + " PATH=" + ShellWord(TopDir() + "/search") +
            ":\"$PATH\" exec " + ShellWord(TopDir() + "/search/cinetrove.sh") + " \"$@\"\n");
  // WriteFile() creates the file without execute permission, and the wrapper could not be run.
  if (chmod(wrapper.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + wrapper + " executable");
}

// --- fake script -------------------------------------------------------------

void Vdr::FakeSet(const std::string &name, const std::string &bytes, int call)
{
  // call 0 means the plain name; call 2 writes name.2, for the second call.
  WriteFile(FakeDir() + "/" + name + (call ? "." + std::to_string(call) : ""), bytes);
}

void Vdr::FakeClear(const std::string &name, int call)
{
  unlink((FakeDir() + "/" + name + (call ? "." + std::to_string(call) : "")).c_str());
}

void Vdr::FakeReset()
{
  // Answers and call.N files go together, so FakeCalls() begins with an empty list afterwards.
  RemoveTree(FakeDir());
  MkDir(FakeDir());
}

std::vector<std::vector<std::string>> Vdr::FakeCalls() const
{
  std::vector<std::vector<std::string>> r;
  for (int n = 1;; n++) {
    bool exists;
    std::string raw = ReadFile(FakeDir() + "/call." + std::to_string(n), &exists);
    if (!exists)
      break;
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); i++) {
      // A NUL ends each argument, so empty ones are kept: "a\0\0" gives two, the second empty.
      if (raw[i] == '\0') {
        args.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    r.push_back(args);
  }
  return r;
}

} // namespace e2e
