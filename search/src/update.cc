// update.cc: conditional downloads, then an import.
#include "update.h"

#include "http.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cinetrove::update {

namespace {

void make_dirs(const std::string &dir)
{
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') {
      std::string p = dir.substr(0, i);
      if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error(p + ": " + std::strerror(errno));
    }
}

} // namespace

void run(const Config &cfg, std::ostream &err, const index::ImportOptions &opt)
{
  std::string base = cfg.get("dataset_url");
  if (!base.empty() && base.back() != '/')
    base += '/';
  std::string dir = cfg.get("dataset_dir");
  std::string db = cfg.get("database");
  make_dirs(dir);
  size_t slash = db.rfind('/');
  if (slash != std::string::npos && slash > 0)
    make_dirs(db.substr(0, slash));
  // Held from the start, so a lookup meanwhile says the index is being built.
  index::IndexLock lock(db);
  index::ImportOptions locked = opt;
  locked.locked = true;

  bool changed = false;
  for (const char *f : index::kDatasetFiles) {
    std::string dest = dir + "/" + f;
    struct stat st;
    time_t have = stat(dest.c_str(), &st) == 0 ? st.st_mtime : 0;
    http::Download d = http::download(base + f, dest, have);
    if (d.status == 200) {
      changed = true;
      // The file's time is the server's: it dates the answers' data line,
      // and the next update asks for anything newer than it.
      time_t lm = d.last_modified.empty() ? -1 : curl_getdate(d.last_modified.c_str(), nullptr);
      if (lm > 0) {
        struct utimbuf t = {lm, lm};
        utime(dest.c_str(), &t);
      }
    }
    if (opt.progress)
      err << f << (d.status == 200 ? ": downloaded\n" : ": unchanged\n");
  }
  // A file newer than the index (by its change time, as its modification
  // time is the server's) means an earlier import did not finish.
  struct stat st;
  if (!changed && stat(db.c_str(), &st) == 0)
    for (const char *f : index::kDatasetFiles) {
      struct stat fs;
      if (stat((dir + "/" + f).c_str(), &fs) == 0 && fs.st_ctime > st.st_mtime)
        changed = true;
    }
  if (!changed && stat(db.c_str(), &st) == 0) {
    if (opt.progress)
      err << db << ": up to date\n";
    return;
  }
  index::import(dir, db, err, locked);
}

} // namespace cinetrove::update
