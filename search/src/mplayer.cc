// mplayer.cc: finding MPlayer's file without starting any helper process.
#include "mplayer.h"

#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

namespace cinetrove::mplayer {

namespace {

// Up to MAX bytes, in memory only as long as what is there: the list of
// kernel threads is read on every lookup.
std::string read_small(int dirfd, const std::string &name, size_t max)
{
  int fd = openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::string s;
  char buf[4096];
  while (s.size() < max) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, max - s.size()));
    if (n <= 0)
      break;
    s.append(buf, size_t(n));
  }
  close(fd);
  return s;
}

long pid_of(std::string_view s)
{
  long pid = 0;
  std::from_chars(s.data(), s.data() + s.size(), pid);
  return pid;
}

bool regular_file(const std::string &p)
{
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower(std::string_view s)
{
  std::string r(s);
  for (char &c : r)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool is_year(std::string_view t)
{
  if (t.size() != 4 || !std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  int y = std::stoi(std::string(t));
  return y >= 1900 && y <= 2039;
}

// Release tags: where the title of a file name ends.
bool is_noise(const std::string &t)
{
  static const char *const kTags[] = {
    "480p", "576p", "720p", "1080p", "1080i", "2160p", "4k", "uhd", "hdr", "hdr10", "dv", "bluray", "blu-ray",
    "bdrip", "brrip", "bdremux", "remux", "dvdrip", "dvd", "dvdr", "dvd9", "dvd5", "webrip", "web-dl", "webdl",
    "web", "hdtv", "pdtv", "hdrip", "tvrip", "satrip", "dvbrip", "x264", "x265", "h264", "h265", "hevc", "avc",
    "xvid", "divx", "aac", "ac3", "dts", "dd51", "dd5", "truehd", "atmos", "german", "deutsch", "english", "dl",
    "dubbed", "subbed", "multi", "proper", "repack", "extended", "uncut", "unrated", "remastered", "imax",
    "internal", "limited", "complete", "ger", "eng", "mkv", "mp4", "avi", "ts",
  };
  for (const char *k : kTags)
    if (t == k)
      return true;
  // S01E02, S01, E02: episode markers.
  if (t.size() >= 3 && (t[0] == 's' || t[0] == 'e') && std::isdigit(static_cast<unsigned char>(t[1])))
    return std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == 'e'; });
  return false;
}

bool owned(int proc_fd, const char *pid, uid_t uid)
{
  struct stat st;
  return fstatat(proc_fd, pid, &st, 0) == 0 && st.st_uid == uid;
}

// Kernel threads, which no MPlayer is and which on a VDR box are most of
// the processes: the children of kthreadd, PID 2 where it is a kernel
// thread (one without a program file); the helpers the kernel starts
// (modprobe and the like) are listed there too. One read of that list
// spares a readlink or a stat for each of them; without it none is skipped.
std::vector<long> kernel_threads(int proc_fd)
{
  char exe[16];
  if (readlinkat(proc_fd, "2/exe", exe, sizeof exe) >= 0 || errno != ENOENT)
    return {};
  std::string list = read_small(proc_fd, "2/task/2/children", 1 << 16);
  std::vector<long> pids;
  for (size_t b = 0; (b = list.find_first_of("0123456789", b)) != std::string::npos;) {
    size_t e = list.find_first_not_of("0123456789", b);
    pids.push_back(pid_of(std::string_view(list).substr(b, e - b)));
    b = e;
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

} // namespace

std::optional<std::string> playing_file(const std::string &proc_root)
{
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(proc_root.c_str()), closedir);
  if (!dir)
    return std::nullopt;
  uid_t me = getuid();
  int dfd = dirfd(dir.get());
  std::vector<long> kthreads = kernel_threads(dfd);
  while (struct dirent *e = readdir(dir.get())) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])))
      continue;
    if (std::binary_search(kthreads.begin(), kthreads.end(), pid_of(e->d_name)))
      continue;
    // The cheaper test first where it settles most processes: for a user
    // (VDR's own, on a VDR box) one stat of the folder skips every process
    // of another user before the dearer readlink of the program's file;
    // root owns nearly all, so there the readlink goes first and the owner
    // is asked of an MPlayer only.
    if (me != 0 && !owned(dfd, e->d_name, me))
      continue;
    std::string pid = e->d_name;
    char exe[4096];
    ssize_t n = readlinkat(dfd, (pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0)
      continue;
    std::string_view prog(exe, size_t(n));
    if (prog.size() > 10 && prog.substr(prog.size() - 10) == " (deleted)")
      prog.remove_suffix(10);  // MPlayer upgraded while it plays
    prog.remove_prefix(prog.rfind('/') + 1);
    if (prog != "mplayer" || (me == 0 && !owned(dfd, e->d_name, me)))
      continue;
    std::string cmd = read_small(dfd, pid + "/cmdline", 1 << 16);
    std::vector<std::string> args;
    size_t b = 0;
    while (b < cmd.size()) {
      size_t z = cmd.find('\0', b);
      if (z == std::string::npos)
        z = cmd.size();
      args.push_back(cmd.substr(b, z - b));
      b = z + 1;
    }
    // Relative names are relative to MPlayer's working folder.
    std::string cwd = proc_root + "/" + pid + "/cwd/";
    for (size_t i = args.size(); i-- > 1;) {
      const std::string &a = args[i];
      if (a.empty() || a[0] == '-')
        continue;
      if (a[0] == '/' ? regular_file(a) : regular_file(cwd + a))
        return a;
    }
  }
  return std::nullopt;
}

std::string title_from_file(const std::string &path)
{
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 5)
    name.erase(dot);
  // Separators of release names; bracketed groups such as [GRP] go.
  std::string flat;
  int depth = 0;
  for (char c : name) {
    if (c == '[' || c == '{') {
      ++depth;
      flat += ' ';
    }
    else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
      flat += ' ';
    }
    else if (depth == 0)
      flat += (c == '.' || c == '_' || c == '(' || c == ')') ? ' ' : c;
  }
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < flat.size()) {
    while (i < flat.size() && flat[i] == ' ')
      ++i;
    size_t b = i;
    while (i < flat.size() && flat[i] != ' ')
      ++i;
    if (i > b)
      tokens.push_back(flat.substr(b, i - b));
  }
  std::vector<std::string> title;
  int year = 0;
  for (const std::string &t : tokens) {
    std::string l = lower(t);
    std::string head = l.substr(0, l.find('-'));  // "x264-GRP"
    if (is_noise(l) || (head != l && is_noise(head)))
      break;
    if (!title.empty() && is_year(t)) {
      year = std::stoi(t);
      break;
    }
    title.push_back(t);
  }
  if (title.empty() && !tokens.empty())
    title.push_back(tokens.front());
  std::string out;
  for (const auto &t : title)
    out += (out.empty() ? "" : " ") + t;
  if (year)
    out += " (" + std::to_string(year) + ")";
  return out;
}

} // namespace cinetrove::mplayer
