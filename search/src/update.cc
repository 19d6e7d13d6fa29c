// update.cc: which files to ask for, checked downloads, then the index.
//
// New files are gathered in DATASET_DIR/incoming: a partial file and its
// validator while it arrives, the checked file once complete. The index is
// built from there (the unchanged files linked in beside the new ones), and
// only when it is in place do the new files replace the old: a failure at
// any step leaves the old files and the old index as they were.
#include "update.h"

#include "download.h"
#include "fsutil.h"
#include "http.h"
#include "db.h"
#include "indexcheck.h"

#include <curl/curl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace cinetrove::update {

namespace {

constexpr uint64_t kMiB = 1 << 20;

struct Item {
  const index::Dataset *set;
  std::string url, live, staged, part;
  time_t ref_time = 0;     // of the newest copy we hold
  uint64_t last_size = 0;  // of the copy in use, 0 when none
  bool staged_ok = false;  // a checked download waits in incoming/
  bool ask = false;        // checked with the server this run
  bool fetch = false;      // the server has a newer one
  bool linked = false;     // incoming/ holds a link to the file in use
  uint64_t announced = 0;
};

bool stat_file(const std::string &path, struct stat &st)
{
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint64_t statvfs_free(const std::string &dir)
{
  struct statvfs v;
  if (::statvfs(dir.c_str(), &v) != 0)
    throw fs::sys_error(errno, dir);
  return uint64_t(v.f_bavail) * v.f_frsize;
}

// "DIR: 120.0 MB free, the downloads need 1.7 GB (1.6 GB more)".
void need_space(const Options &opt, const std::string &dir, uint64_t need, const char *what)
{
  uint64_t avail = opt.free_space ? opt.free_space(dir) : statvfs_free(dir);
  if (avail < need)
    throw std::runtime_error(dir + ": " + progress::bytes(avail) + " free, " + what + " need " +
                             progress::bytes(need) + " (" + progress::bytes(need - avail) + " more)");
}

class Updater {
public:
  Updater(const Config &cfg, std::ostream &err, const Options &opt)
      : cfg_(cfg), err_(err), opt_(opt), report_(opt.import.report), import_(opt.import)
  {
    import_.locked = true;  // run() holds the index lock throughout
    base_ = cfg.dataset_url;
    if (!base_.empty() && base_.back() != '/')
      base_ += '/';
    dir_ = cfg.dataset_dir;
    incoming_ = dir_ + "/incoming";
    db_ = cfg.database;
    fs::make_dirs(incoming_, 0755);
    fs::make_dirs(fs::dir_of(db_), 0755);
  }

  void run();

private:
  bool full_due() const;
  void plan(bool full);
  void probe(Item &it);
  void fetch(Item &it);
  void fetch_all();
  void import();
  void refresh();
  void install();
  void repair_from_local(const std::string &problem);
  void summary(const std::string &what);
  bool staged(bool ratings) const;
  [[noreturn]] void fail(const Item &it, const std::string &reason) const
  {
    throw std::runtime_error(it.set->name + std::string(" from ") + it.url + ": " + reason);
  }

  const Config &cfg_;
  std::ostream &err_;
  const Options &opt_;
  progress::Reporter *report_;
  index::ImportOptions import_;  // for the imports under run()'s lock
  std::string base_, dir_, incoming_, db_;
  std::vector<Item> items_;
  index::ImportStats stats_;
  long refreshed_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string stamp_path(const std::string &dir)
{
  return dir + "/last-full-check";
}

bool Updater::full_due() const
{
  if (opt_.full)
    return true;
  struct stat st;
  for (const index::Dataset &d : index::kDatasets)
    if (!stat_file(dir_ + "/" + d.name, st))
      return true;
  if (!stat_file(stamp_path(dir_), st))
    return true;
  long days = cfg_.full_every_days;
  return time(nullptr) - st.st_mtime >= days * 86400 - 3600;  // an hour's slack for the timer's spread
}

void Updater::plan(bool full)
{
  for (const index::Dataset &d : index::kDatasets) {
    Item it;
    it.set = &d;
    it.url = base_ + d.name;
    it.live = dir_ + "/" + d.name;
    it.staged = incoming_ + "/" + d.name;
    it.part = it.staged + ".part";
    struct stat st, live;
    bool have = stat_file(it.live, live);
    if (have) {
      it.ref_time = live.st_mtime;
      it.last_size = uint64_t(live.st_size);
    }
    // A checked file that a failed night left here counts as ours; a link
    // to the file in use is a killed import's leftover.
    if (stat_file(it.staged, st) && !(have && st.st_ino == live.st_ino && st.st_dev == live.st_dev)) {
      it.staged_ok = true;
      it.ref_time = st.st_mtime;
    }
    else
      ::unlink(it.staged.c_str());
    it.ask = full || d.name == std::string_view(index::kRatingsFile);
    items_.push_back(it);
  }
}

void Updater::probe(Item &it)
{
  http::Probe p;
  try {
    p = http::probe(it.url, it.ref_time);
  }
  catch (const std::exception &e) {
    fail(it, e.what());
  }
  if (p.status == 304)
    return;
  // A server that knows no HEAD still answers the conditional GET.
  if (p.status == 405 || p.status == 501) {
    it.fetch = true;
    return;
  }
  if (p.status != 200)
    fail(it, "server answered HTTP " + std::to_string(p.status));
  it.fetch = true;
  it.announced = p.length;
}

uint64_t bound(const Config &cfg, const Item &it)
{
  // The file grows slowly; four times the last good size is generous, and
  // a cap stops a server (or a proxy) that sends without end.
  uint64_t cap = uint64_t(cfg.max_download_mib) * kMiB;
  if (it.last_size)
    cap = std::min(cap, std::max<uint64_t>(4 * it.last_size, kMiB));
  return cap;
}

void Updater::fetch(Item &it)
{
  Download d;
  d.name = it.set->name;
  d.url = it.url;
  d.part = it.part;
  d.header = it.set->header;
  d.if_modified_since = it.ref_time;
  d.max_bytes = bound(cfg_, it);
  d.expected = it.announced;
  if (d.expected > d.max_bytes)
    fail(it, "announced as " + progress::bytes(d.expected) + ", more than the bound of " +
                 std::to_string(d.max_bytes / kMiB) + " MiB");
  http::Fetched r;
  try {
    r = download(d, report_);
  }
  catch (const std::exception &e) {
    fail(it, e.what());
  }
  if (r.status == 304)
    return;
  // The server's date is the data's date in the answer, and the next
  // update asks for anything newer than it.
  time_t lm = r.last_modified.empty() ? -1 : curl_getdate(r.last_modified.c_str(), nullptr);
  if (lm > 0) {
    struct utimbuf t = {lm, lm};
    ::utime(it.part.c_str(), &t);
  }
  if (::rename(it.part.c_str(), it.staged.c_str()) != 0)
    fail(it, std::string("cannot keep the download: ") + std::strerror(errno));
  ::unlink(tag_file(it.part).c_str());
  fs::sync_dir(incoming_);
  it.staged_ok = true;
}

// Asks first, so that the room for all downloads is known before the
// first byte arrives.
void Updater::fetch_all()
{
  uint64_t need = 0;
  for (Item &it : items_)
    if (it.ask) {
      probe(it);
      if (it.fetch) {
        struct stat st;
        uint64_t have = stat_file(it.part, st) ? uint64_t(st.st_size) : 0;
        uint64_t size = it.announced ? it.announced : it.last_size;
        need += size > have ? size - have : 0;
      }
    }
  need_space(opt_, incoming_, need, "the downloads");
  for (Item &it : items_)
    if (it.fetch)
      fetch(it);
}

void Updater::run()
{
  // Held from the start, so a lookup meanwhile says the index is being built.
  index::IndexLock lock(db_);

  std::string problem = index::check(db_);
  bool full = full_due();
  plan(full);
  try {
    fetch_all();
  }
  catch (const std::exception &) {
    // The index need not wait for the network when the files are here.
    if (!problem.empty())
      try {
        repair_from_local(problem);
      }
      catch (const std::exception &e) {
        if (report_)
          report_->line(db_ + ": cannot rebuild it: " + e.what());
      }
    throw;
  }
  std::string what;
  if (!problem.empty() || staged(false)) {
    if (!problem.empty() && problem != "missing" && report_)
      report_->line(db_ + ": " + problem + "; rebuilding it");
    import();
    what = "index rebuilt";
  }
  else if (staged(true)) {
    refresh();
    what = "ratings updated";
  }
  else
    what = "up to date";
  install();
  if (full) {
    fs::write_atomic(stamp_path(dir_), "", {0644, true});
  }
  summary(what);
}

bool Updater::staged(bool ratings) const
{
  for (const Item &it : items_)
    if (it.staged_ok && (it.set->name == std::string_view(index::kRatingsFile)) == ratings)
      return true;
  return false;
}

void Updater::repair_from_local(const std::string &problem)
{
  struct stat st;
  for (const Item &it : items_)
    if (!stat_file(it.live, st))
      return;
  if (report_)
    report_->line(db_ + ": " + problem + "; rebuilding it from the files at hand");
  struct stat db;
  need_space(opt_, fs::dir_of(db_), stat_file(db_, db) ? uint64_t(db.st_size) : 0, "the new index");
  stats_ = index::import(dir_, db_, err_, import_);
}

// The new index goes beside the old one until it is complete.
void Updater::import()
{
  struct stat st;
  uint64_t need = 0;
  if (stat_file(db_, st))
    need = uint64_t(st.st_size);
  else
    for (const Item &it : items_)
      need += it.last_size;
  need_space(opt_, fs::dir_of(db_), need, "the new index");
  for (Item &it : items_)
    if (!it.staged_ok) {
      ::unlink(it.staged.c_str());
      if (::link(it.live.c_str(), it.staged.c_str()) != 0)
        throw std::runtime_error(it.staged + ": cannot link " + it.live + ": " + std::strerror(errno));
      it.linked = true;
    }
  try {
    stats_ = index::import(incoming_, db_, err_, import_);
  }
  catch (...) {
    for (Item &it : items_)
      if (it.linked)
        ::unlink(it.staged.c_str());
    throw;
  }
}

void Updater::refresh()
{
  struct stat st;
  need_space(opt_, fs::dir_of(db_), stat_file(db_, st) ? uint64_t(st.st_size) : 0, "the new index");
  index::RefreshStats r = index::refresh_ratings(incoming_, db_, err_, import_);
  refreshed_ = r.changed;
}

// The index that uses them is in place: now the new files replace the old.
void Updater::install()
{
  bool moved = false;
  for (Item &it : items_) {
    if (it.linked)
      ::unlink(it.staged.c_str());
    else if (it.staged_ok) {
      if (::rename(it.staged.c_str(), it.live.c_str()) != 0)
        throw std::runtime_error(it.live + ": cannot replace: " + std::strerror(errno));
      moved = true;
    }
  }
  if (moved)
    fs::sync_dir(dir_);
}

void Updater::summary(const std::string &what)
{
  if (!report_)
    return;
  std::string titles, ratings;
  long count = stats_.titles, episodes = stats_.episodes;
  try {
    Db db(db_, SQLITE_OPEN_READONLY);
    Stmt st(db, "SELECT key, value FROM meta WHERE key IN ('dataset_date', 'ratings_date')");
    while (st.step())
      (st.text(0) == "dataset_date" ? titles : ratings) = st.text(1);
    if (!count) {
      // Episodes are titles of their own in the index; the line counts them apart.
      Stmt n(db, "SELECT (SELECT count(*) FROM titles), (SELECT count(*) FROM episodes)");
      if (n.step()) {
        episodes = long(n.int64(1));
        count = long(n.int64(0)) - episodes;
      }
    }
  }
  catch (const std::exception &) {
  }
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "update: " + what + "; " + std::to_string(count) + " titles, " + std::to_string(episodes) +
                     " episodes";
  if (refreshed_)
    line += " (" + std::to_string(refreshed_) + " ratings changed)";
  line += ", data of " + titles;
  if (!ratings.empty() && ratings != titles)
    line += ", ratings of " + ratings;
  report_->line(line + ", took " + progress::duration(t));
}

} // namespace

void run(const Config &cfg, std::ostream &err, const Options &opt)
{
  Updater(cfg, err, opt).run();
}

} // namespace cinetrove::update
