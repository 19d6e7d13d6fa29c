// choices.cc: keeping the remote's corrections.
#include "choices.h"

#include "alarm.h"
#include "fsutil.h"
#include "normalize.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace cinetrove::choices {

namespace {

constexpr size_t kMaxBytes = 4 << 20;

const char kHeader[] =
  "# Choices made with the remote's digit keys on Cinetrove's page; they win over\n"
  "# the overrides file. `cinetrove-imdb forget TITLE` drops a title's choices.\n"
  "#   \"EPG title\" = tt0123456              this title\n"
  "#   \"EPG title\" (1962) = tt0123456       this title where the EPG gives 1962\n"
  "#   \"EPG title\" / \"Short text\" = -       that broadcast: not in IMDb\n";

// Holds the lock on PATH.lock, created beside the file when missing.
fs::UniqueFd lock(const std::string &path)
{
  std::string name = path + ".lock";
  // Read-only is enough for flock, and lets VDR's user lock a file root made.
  fs::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd && errno == ENOENT) {
    fs::make_dirs(fs::dir_of(path), 0755);
    fd.reset(::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  }
  if (!fd)
    throw fs::sys_error(errno, "cannot open " + name);
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR)
      throw fs::sys_error(errno, "cannot lock " + name);
  return fd;
}

// Rewrites the file with the lines EDIT keeps: it gets each line and its
// reading (nullopt for comments and bad lines) and returns whether it
// stays; APPEND, if not empty, is added at the end. Returns how many
// lines EDIT dropped.
size_t rewrite(const std::string &path,
               const std::function<bool(const std::optional<overrides::Line> &)> &keep,
               const std::string &append)
{
  fs::UniqueFd held = lock(path);
  // Waiting for the lock stays bounded by the alarm; the change itself is
  // not cut short.
  AlarmBlock hold;
  std::optional<std::string> text = fs::read_file(path, fs::Role::Own, kMaxBytes);
  std::string out = text ? "" : kHeader;
  size_t dropped = 0;
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    std::string_view l = fs::take_line(rest);
    std::optional<overrides::Line> line;
    try {
      line = overrides::parse_line(l);
    }
    catch (const std::invalid_argument &) {
    }
    if (keep(line))
      out.append(l).append("\n");
    else
      ++dropped;
  }
  if (!append.empty())
    out += append + "\n";
  else if (!dropped)
    return 0;  // nothing to change
  fs::AtomicOptions opt;
  opt.mode = 0644;
  opt.durable = true;
  opt.temp_prefix = ".choices-";
  fs::write_atomic(path, out, opt);
  return dropped;
}

} // namespace

std::vector<overrides::Line> load(const std::string &path, std::ostream &err)
{
  return overrides::load(path, true, err);
}

void remember(const std::string &path, const overrides::Subject &subject, std::optional<uint32_t> id)
{
  overrides::Key key = overrides::key_of(subject);
  rewrite(
      path, [&](const std::optional<overrides::Line> &l) { return !l || !(l->key == key); },
      id ? overrides::format_line(subject, *id) : "");
}

size_t forget(const std::string &path, std::string_view title)
{
  std::string t = norm::key(title);
  return rewrite(
      path, [&](const std::optional<overrides::Line> &l) { return !l || l->key.title != t; }, "");
}

} // namespace cinetrove::choices
