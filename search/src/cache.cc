// cache.cc: the online answers on disk.
#include "cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace cinetrove::online {

namespace {

constexpr size_t max_record_bytes = 1 << 20;
constexpr size_t max_poster_bytes = 16 << 20;
constexpr const char *tmp_prefix = ".tmp-";
constexpr time_t stale_tmp_seconds = 3600;

std::string sys_error(const std::string &what)
{
  return what + ": " + std::strerror(errno);
}

bool valid_key(const std::string &key)
{
  if (key.empty() || key.size() > 64 || key[0] == '.')
    return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '_' || c == '.'))
      return false;
  return key.find("..") == std::string::npos;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd()
  {
    if (fd >= 0)
      ::close(fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

// Reads a regular file without following a link; nullopt if it is missing,
// not a regular file or larger than LIMIT.
std::optional<std::string> read_file(const std::string &path, size_t limit)
{
  Fd f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (f.fd < 0)
    return std::nullopt;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit)
    return std::nullopt;
  std::string data;
  data.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::read(f.fd, &data[done], data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    done += size_t(n);
  }
  return data;
}

void make_dirs(const std::string &dir)
{
  // Only the components we create get 0700; existing parents stay as they are.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/')
      continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(sys_error("cannot create cache directory " + part));
  }
}

} // namespace

Cache::Cache(std::string dir, size_t max_bytes) : dir_(std::move(dir)), max_bytes_(max_bytes)
{
  while (dir_.size() > 1 && dir_.back() == '/')
    dir_.pop_back();
  if (dir_.empty())
    throw std::runtime_error("no cache directory set");
  make_dirs(dir_);
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0)
    throw std::runtime_error(sys_error("cache directory " + dir_));
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("cache directory " + dir_ + " is not a directory");
  if (st.st_uid != ::geteuid() || (st.st_mode & 022))
    throw std::runtime_error("cache directory " + dir_ + " is not private to this user; not using it");
}

bool Cache::is_jpeg(const std::string &b)
{
  return b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

std::string Cache::path(const std::string &key, const char *ext) const
{
  if (!valid_key(key))
    throw std::invalid_argument("bad cache key");
  return dir_ + "/" + key + ext;
}

void Cache::write_file(const std::string &dest, const std::string &data)
{
  std::string tmpl = dir_ + "/" + tmp_prefix + "XXXXXX";
  Fd f(::mkstemp(tmpl.data()));
  if (f.fd < 0)
    throw std::runtime_error(sys_error("cannot write to cache directory " + dir_));
  bool ok = true;
  for (size_t done = 0; ok && done < data.size();) {
    ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += size_t(n);
  }
  int close_rc = ::close(f.fd);
  f.fd = -1;
  // A crash may lose a cache file but never leaves half of one: readers
  // see the old file or the new one, and check what they read anyway.
  if (!ok || close_rc != 0 || ::rename(tmpl.c_str(), dest.c_str()) != 0) {
    std::string msg = sys_error("cannot write " + dest);
    ::unlink(tmpl.c_str());
    throw std::runtime_error(msg);
  }
}

std::optional<Entry> Cache::load(const std::string &key) const
{
  auto text = read_file(path(key, ".json"), max_record_bytes);
  if (!text)
    return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object())
    return std::nullopt;
  // A damaged record reads as a miss, not as an error.
  try {
    Entry e;
    e.fetched = j.value("fetched", time_t(0));
    e.plot = j.value("plot", "");
    e.poster_url = j.value("poster_url", "");
    e.failed = j.value("failed", time_t(0));
    e.reason = j.value("reason", "");
    e.poster_failed = j.value("poster_failed", time_t(0));
    e.poster_reason = j.value("poster_reason", "");
    return e;
  }
  catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
}

void Cache::store(const std::string &key, const Entry &e)
{
  nlohmann::json j = {
    {"fetched", e.fetched}, {"plot", e.plot}, {"poster_url", e.poster_url},
    {"failed", e.failed}, {"reason", e.reason},
    {"poster_failed", e.poster_failed}, {"poster_reason", e.poster_reason},
  };
  // Plots from the network may carry broken UTF-8; keep what is valid.
  write_file(path(key, ".json"), j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::string> Cache::poster(const std::string &key) const
{
  auto data = read_file(path(key, ".jpg"), max_poster_bytes);
  if (!data || !is_jpeg(*data))
    return std::nullopt;
  return data;
}

void Cache::store_poster(const std::string &key, const std::string &jpeg)
{
  write_file(path(key, ".jpg"), jpeg);
}

void Cache::drop_poster(const std::string &key)
{
  ::unlink(path(key, ".jpg").c_str());
}

void Cache::evict()
{
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir_.c_str()), ::closedir);
  if (!d)
    throw std::runtime_error(sys_error("cannot read cache directory " + dir_));
  struct Group {
    time_t age = 0;
    size_t bytes = 0;
    std::vector<std::string> files;
  };
  std::map<std::string, Group> groups;
  size_t total = 0;
  time_t now = ::time(nullptr);
  while (dirent *de = ::readdir(d.get())) {
    std::string name = de->d_name;
    if (name == "." || name == "..")
      continue;
    std::string file = dir_ + "/" + name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (name.compare(0, std::strlen(tmp_prefix), tmp_prefix) == 0) {
      // Another process may be writing it right now; only old ones are debris.
      if (now - st.st_mtime > stale_tmp_seconds)
        ::unlink(file.c_str());
      continue;
    }
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext != ".json" && ext != ".jpg")
      continue;
    Group &g = groups[name.substr(0, dot)];
    g.bytes += size_t(st.st_size);
    g.files.push_back(file);
    // The record is rewritten whenever the entry is refreshed: its time is the entry's age.
    if (ext == ".json" || g.age == 0)
      g.age = st.st_mtime;
    total += size_t(st.st_size);
  }
  if (total <= max_bytes_)
    return;
  std::vector<const Group *> order;
  for (const auto &kv : groups)
    order.push_back(&kv.second);
  std::sort(order.begin(), order.end(), [](const Group *a, const Group *b) { return a->age < b->age; });
  for (const Group *g : order) {
    if (total <= max_bytes_)
      break;
    for (const std::string &f : g->files)
      ::unlink(f.c_str());
    total -= g->bytes;
  }
}

} // namespace cinetrove::online
