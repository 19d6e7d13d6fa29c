// cache.cc: the online answers on disk.
#include "cache.h"

#include "fsutil.h"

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

// A record or poster that is missing, not a regular file, a link or too
// large reads as a miss: the cache only ever holds what it wrote itself.
std::optional<std::string> read_file(const std::string &path, size_t limit)
{
  try {
    return fs::read_file(path, fs::Role::Own, limit);
  }
  catch (const fs::Error &) {
    return std::nullopt;
  }
}

// The fields of a record, checked before use: a time must be a whole
// number within range (a float of 1e300 converted to time_t would be
// undefined behaviour), a text a string. A field that is not there is 0 or
// empty, as in a record of an older layout.
constexpr long long latest_time = 253402300799;  // the last second of the year 9999

bool time_field(const nlohmann::json &j, const char *name, time_t &out)
{
  auto it = j.find(name);
  if (it == j.end())
    return true;
  if (it->is_number_unsigned()) {
    auto v = it->get<unsigned long long>();
    if (v > static_cast<unsigned long long>(latest_time))
      return false;
    out = time_t(v);
    return true;
  }
  if (!it->is_number_integer())
    return false;
  auto v = it->get<long long>();
  if (v < 0 || v > latest_time)
    return false;
  out = time_t(v);
  return true;
}

bool text_field(const nlohmann::json &j, const char *name, std::string &out)
{
  auto it = j.find(name);
  if (it == j.end())
    return true;
  if (!it->is_string())
    return false;
  out = it->get<std::string>();
  return true;
}

} // namespace

Cache::Cache(std::string dir, size_t max_bytes) : dir_(std::move(dir)), max_bytes_(max_bytes)
{
  while (dir_.size() > 1 && dir_.back() == '/')
    dir_.pop_back();
  if (dir_.empty())
    throw std::runtime_error("no cache directory set");
  // Only the components created here get 0700; existing parents stay as they are.
  fs::make_dirs(dir_, 0700);
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0)
    throw fs::sys_error(errno, "cache directory " + dir_);
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("cache directory " + dir_ + " is not a directory");
  if (st.st_uid != ::geteuid() || (st.st_mode & 022))
    throw std::runtime_error("cache directory " + dir_ + " is not private to this user; not using it");
}

std::string Cache::unwritable() const
{
  // AT_EACCESS: the effective user is the one that writes.
  if (::faccessat(AT_FDCWD, dir_.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return "";
  return fs::sys_error(errno, "cache directory " + dir_).what();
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
  // A crash may lose a cache file but never leaves half of one: readers
  // see the old file or the new one, and check what they read anyway.
  fs::AtomicOptions opt;
  opt.temp_prefix = tmp_prefix;
  fs::write_atomic(dest, data, opt);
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
  Entry e;
  bool ok = time_field(j, "fetched", e.fetched) && text_field(j, "plot", e.plot) &&
            text_field(j, "poster_url", e.poster_url) && time_field(j, "failed", e.failed) &&
            text_field(j, "reason", e.reason) && time_field(j, "poster_failed", e.poster_failed) &&
            text_field(j, "poster_reason", e.poster_reason);
  if (!ok)
    return std::nullopt;
  return e;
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
    throw fs::sys_error(errno, "cannot read cache directory " + dir_);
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
