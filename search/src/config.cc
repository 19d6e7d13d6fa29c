// config.cc: reading the settings file.
#include "config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace cinetrove {

namespace {

const std::map<std::string, std::string> &defaults()
{
  static const std::map<std::string, std::string> d = {
    {"database", "/var/cache/vdr/cinetrove/imdb.sqlite"},
    {"dataset_url", "https://datasets.imdbws.com/"},
    {"dataset_dir", "/var/cache/vdr/cinetrove/datasets"},
    {"overrides", "/etc/vdr/cinetrove.overrides"},
    {"timeout", "4"},
    {"provider", "none"},
    {"cache_dir", "/var/cache/vdr/cinetrove/online"},
  };
  return d;
}

std::string trim(const std::string &s)
{
  const char *ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos)
    return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool valid_key(const std::string &k)
{
  if (k.empty())
    return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

} // namespace

Config Config::load(const std::string &path)
{
  Config cfg;
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT)
      return cfg;
    throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  }
  std::string line;
  long lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#')
      continue;
    size_t eq = t.find('=');
    std::string key = eq == std::string::npos ? t : trim(t.substr(0, eq));
    if (eq == std::string::npos || !valid_key(key))
      throw std::runtime_error(path + ":" + std::to_string(lineno) +
                               ": expected `key = value`, got: " + t);
    cfg.values_[key] = trim(t.substr(eq + 1));
  }
  if (in.bad())
    throw std::runtime_error(path + ": read error: " + std::strerror(errno));
  return cfg;
}

std::string Config::default_path()
{
  const char *env = std::getenv("CINETROVE_CONF");
  if (env && *env)
    return env;
  return "/etc/vdr/cinetrove.conf";
}

std::string Config::get(const std::string &key, const std::string &fallback) const
{
  auto it = values_.find(key);
  if (it != values_.end() && !it->second.empty())
    return it->second;
  auto d = defaults().find(key);
  if (d != defaults().end())
    return d->second;
  return fallback;
}

long Config::get_int(const std::string &key, long fallback) const
{
  std::string v = get(key);
  if (v.empty())
    return fallback;
  char *end = nullptr;
  errno = 0;
  long n = std::strtol(v.c_str(), &end, 10);
  if (errno || end == v.c_str() || *end)
    return fallback;
  return n;
}

void Config::set(const std::string &key, const std::string &value)
{
  values_[key] = value;
}

std::string Config::language() const
{
  std::string l = get("language");
  if (l.empty()) {
    // The same precedence as setlocale(): LC_ALL wins, then LC_MESSAGES, then LANG.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char *v = std::getenv(var);
      if (v && *v) {
        l = v;
        break;
      }
    }
  }
  return (l.size() >= 2 && (l[0] == 'd' || l[0] == 'D') && (l[1] == 'e' || l[1] == 'E')) ? "de" : "en";
}

} // namespace cinetrove
