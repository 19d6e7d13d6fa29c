// check.cc: the settings, the index, its folders and the timer, checked.
#include "check.h"

#include "fsutil.h"
#include "importer.h"
#include "indexcheck.h"
#include "owner.h"
#include "query.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

// Checks a loaded configuration and the system around it, printing plain lines for an
// administrator. `run` goes through the settings file, the index, the writable folders and the
// nightly timer in turn, and hands one `Report` to each step. That object writes facts and
// problems to the same stream but counts only the problems, and the count becomes the closing line
// and the return value. A failed step does not stop the later ones, so one run shows trouble in
// several areas.
extern char **environ;

namespace cinetrove::check {

namespace {

// systemctl answers at once; a hanging one must not hang the check.
constexpr int kCommandMs = 5000;

class Report {
public:
  explicit Report(std::ostream &out) : out_(out) {}
  void problem(const std::string &line)
  {
    out_ << line << "\n";
    ++count_;
  }
  void fact(const std::string &line) { out_ << line << "\n"; }
  int count() const { return count_; }

private:
  std::ostream &out_;
  int count_ = 0;
};

// The first line ARGV prints, or nullopt when it cannot run or takes too long.
std::optional<std::string> first_line(const std::vector<std::string> &argv)
{
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0)
    return std::nullopt;
  fs::UniqueFd rd(pipefd[0]), wr(pipefd[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The duplicate on stdout does not inherit close-on-exec, so it survives the exec while both
  // original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&fa, wr.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must go before reading starts: while it is open, the pipe never reports
  // end of file and the loop would run into the time limit.
  wr.reset();
  if (rc != 0)
    return std::nullopt;
  std::string text;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The limit covers the whole run, not each read. The nanosecond part may be negative: from
    // 10.9 s to 12.1 s gives 2000 - 800 = 1200 ms used, so 3800 ms are left.
    long left = kCommandMs - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
    pollfd p = {rd.get(), POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
      // Killing alone would leave a zombie, so the child is reaped as well before giving up.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    char buf[256];
    ssize_t n = read(rd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || text.size() > 4096)
      break;
    text.append(buf, size_t(n));
  }
  // The exit status is ignored on purpose of the caller's needs: `systemctl is-enabled` exits
  // nonzero for a disabled unit but still prints its state.
  waitpid(pid, nullptr, 0);
  std::string_view v = text;
  return std::string(fs::take_line(v));
}

// A missing file is a fact, not a problem, because the defaults then apply.
void settings_file(const LoadedSettings &l, Report &r)
{
  struct stat st;
  if (::stat(l.source.path.c_str(), &st) == 0)
    r.fact("settings: " + l.source.path);
  else
    r.fact("settings: defaults (" + l.source.path + " does not exist)");
  if (!l.source.ignored.empty())
    r.problem(l.source.ignored + ": ignored, as " + l.source.path + " is read; move what it still holds there and "
              "remove it");
  for (const Problem &p : l.problems)
    r.problem(p.str());
}

// Whole days, rounded down: 86399 seconds is still "today", 172800 is "2 days ago".
std::string days(time_t seconds)
{
  long d = long(seconds / 86400);
  return d == 0 ? "today" : d == 1 ? "1 day ago" : std::to_string(d) + " days ago";
}

// The index: there, being built, damaged, or its age.
void index_file(const Settings &cfg, Report &r)
{
  const std::string &db = cfg.database;
  struct stat st;
  std::string dir = fs::dir_of(db);
  if (::stat(dir.c_str(), &st) != 0) {
    r.problem("database = " + db + ": the folder " + dir + " does not exist");
    return;
  }
  if (::stat(db.c_str(), &st) != 0) {
    // A held lock means an update is at work, so the advice to start one is left out.
    if (fs::lock_held(index::lock_path(db)))
      r.problem(db + ": no index yet; it is being built right now");
    else
      r.problem(db + ": no index yet; tonight's update builds it, or now: " + index::kUpdateCommand);
    return;
  }
  std::string why = index::check(db), date;
  if (why.empty()) {
    try {
      date = query::Index(db).dataset_date();
    }
    catch (const std::exception &e) {
      why = std::string("damaged: ") + e.what();
    }
  }
  if (!why.empty()) {
    r.problem(db + ": the index is " + why + "; the next update rebuilds it, or now: " + index::kUpdateCommand);
    return;
  }
  // `st` still describes the database here, as the second `stat` call was the last to fill it.
  time_t age = time(nullptr) - st.st_mtime;
  r.fact("index: " + db + ", built " + days(age) + (date.empty() ? "" : ", IMDb data of " + date));
  // The timer refreshes it every night; much older means the update fails.
  if (age > (cfg.full_every_days + 1) * 86400)
    r.problem(db + ": the index is " + days(age).substr(0, days(age).find(" ago")) +
              " old; the nightly update seems to fail (journalctl -u cinetrove-imdb-update)");
}

// The folders the engine writes, as the user the update runs as.
void folders(const Settings &cfg, Report &r)
{
  owner::Account who = owner::runner(cfg);
  struct stat st;
  // A missing database folder was already reported by `index_file`, so it is not repeated here.
  if (::stat(fs::dir_of(cfg.database).c_str(), &st) == 0)
    for (const std::string &p : owner::update_problems(cfg, who))
      r.problem(p);
  // Without a provider the online cache is not needed, so its folder may be missing or unwritable.
  if (cfg.provider != "none")
    if (std::string p = owner::folder_problem(cfg.cache_dir, "online cache folder", who); !p.empty())
      r.problem(p);
  if (std::string p = owner::folder_problem(fs::dir_of(cfg.choices), "choices folder", who); !p.empty())
    r.problem(p);
}

void timer(const Options &opt, Report &r)
{
  struct stat st;
  if (::stat(opt.systemd_dir.c_str(), &st) != 0) {
    r.fact("timer: " + opt.timer + " unknown (systemd does not run here)");
    return;
  }
  std::optional<std::string> state = first_line({opt.systemctl, "is-enabled", opt.timer});
  if (state && (*state == "enabled" || *state == "enabled-runtime")) {
    r.fact("timer: " + opt.timer + " " + *state);
    return;
  }
  // No answer in time, a failed start and empty output all read as "unknown", and count as a
  // problem just like "disabled".
  r.problem("timer: " + opt.timer + " is " + (state && !state->empty() ? *state : "unknown") +
            ", so the index is not updated at night; fix: systemctl enable --now " + opt.timer);
}

} // namespace

int run(const LoadedSettings &loaded, std::ostream &out, const Options &opt)
{
  Report r(out);
  settings_file(loaded, r);
  index_file(loaded.settings, r);
  folders(loaded.settings, r);
  timer(opt, r);
  int n = r.count();
  out << (n == 0 ? "no problems found" : n == 1 ? "1 problem found" : std::to_string(n) + " problems found") << "\n";
  return n;
}

} // namespace cinetrove::check
