// importer.cc: one streaming pass over each dataset file into a fresh index.
//
// Only what answers a viewer is kept: titles other than episodes and adult
// titles, their German-speaking, English and original akas, ratings, the
// first directors, writers and cast members, and the names these refer to.
#include "importer.h"

#include "db.h"
#include "fsutil.h"
#include "normalize.h"
#include "schema.h"
#include "tsv.h"

#include <sys/file.h>
#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace cinetrove::index {

const Dataset kDatasets[6] = {
  {"title.ratings.tsv.gz", "tconst\taverageRating\tnumVotes"},
  {"title.basics.tsv.gz",
   "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres"},
  {"title.crew.tsv.gz", "tconst\tdirectors\twriters"},
  {"title.akas.tsv.gz", "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle"},
  {"title.principals.tsv.gz", "tconst\tordering\tnconst\tcategory\tjob\tcharacters"},
  {"name.basics.tsv.gz", "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles"},
};

const char *dataset_header(std::string_view name)
{
  for (const Dataset &d : kDatasets)
    if (name == d.name)
      return d.header;
  return nullptr;
}

namespace {

using tsv::GzLines;

class IdSet {
public:
  void add(uint32_t id)
  {
    size_t w = id >> 6;
    if (w >= bits_.size())
      bits_.resize(std::max(w + 1, bits_.size() * 2), 0);
    bits_[w] |= uint64_t(1) << (id & 63);
  }
  bool has(uint32_t id) const
  {
    size_t w = id >> 6;
    return w < bits_.size() && (bits_[w] >> (id & 63) & 1);
  }

private:
  std::vector<uint64_t> bits_;
};

struct Rating {
  uint32_t id;
  uint32_t votes;
  int rating10;
};

// What the aka and key passes need to know of a kept title.
struct TitleMeta {
  uint32_t id;
  uint32_t votes;
  uint32_t h_primary, h_original;
  int16_t y1, y2;
  uint8_t cls;
};

uint32_t hash32(std::string_view s)
{
  return uint32_t(std::hash<std::string_view>()(s));
}

// Finds rows of a vector sorted by id; the files are sorted the same way,
// so the next row is nearly always the one after the last hit.
template <class T> class Cursor {
public:
  explicit Cursor(const std::vector<T> &v) : v_(v) {}
  const T *find(uint32_t id)
  {
    if (pos_ < v_.size() && v_[pos_].id == id)
      return &v_[pos_];
    if (pos_ + 1 < v_.size() && v_[pos_ + 1].id == id)
      return &v_[++pos_];
    auto it = std::lower_bound(v_.begin(), v_.end(), id, [](const T &a, uint32_t b) { return a.id < b; });
    if (it == v_.end() || it->id != id)
      return nullptr;
    pos_ = size_t(it - v_.begin());
    return &*it;
  }

private:
  const std::vector<T> &v_;
  size_t pos_ = 0;
};


// Reads one file: checks its header, hands each well-formed line's fields
// to ROW, reports malformed lines and draws the progress bar.
class FileReader {
public:
  FileReader(const std::string &dir, const char *name, size_t fields, std::ostream &err, const ImportOptions &opt,
             long &skipped)
      : lines_(dir + "/" + name), step_(opt.report, name, "import", progress::Step::Rows), fields_(fields), err_(err),
        opt_(opt), skipped_(skipped)
  {
    const char *header = dataset_header(name);
    std::string_view line;
    if (!lines_.next(line))
      throw std::runtime_error(lines_.path() + ": empty file");
    if (line != header)
      throw std::runtime_error(lines_.path() + ":1: unexpected header (expected \"" + header + "\")");
  }

  template <class F> void each(F &&row)
  {
    std::string_view line;
    std::string_view f[9];
    long bad = 0;
    tick();
    while (lines_.next(line)) {
      if ((lines_.line_no() & 0xFFFF) == 0)
        tick();
      if (!tsv::split(line, f, fields_) || !row(f)) {
        if (++bad <= 5)
          err_ << lines_.path() << ":" << lines_.line_no() << ": malformed line skipped\n";
      }
    }
    if (bad > 5)
      err_ << lines_.path() << ": " << bad << " malformed lines skipped in all\n";
    skipped_ += bad;
    step_.advance(uint64_t(lines_.line_no() - 1));
    step_.finish();
  }

private:
  void tick()
  {
    if (opt_.cancel && *opt_.cancel)
      throw std::runtime_error("import interrupted");
    step_.advance(uint64_t(std::max(0L, lines_.line_no() - 1)), lines_.progress());
  }

  GzLines lines_;
  progress::Step step_;
  size_t fields_;
  std::ostream &err_;
  const ImportOptions &opt_;
  long &skipped_;
};

// One line of title.ratings.tsv.gz; "7.3" becomes 73.
bool parse_rating(const std::string_view *f, Rating &out)
{
  uint32_t id = tsv::parse_id(f[0], 't', 't');
  long votes = tsv::parse_int(f[2]);
  std::string_view a = f[1];
  if (!id || votes < 0 || a.size() < 1 || a.size() > 4)
    return false;
  int r10 = 0, digits = 0;
  bool dot = false;
  for (char c : a) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9')
      return false;
    if (!dot || digits == 0) {
      r10 = r10 * 10 + (c - '0');
      if (dot)
        ++digits;
    }
  }
  if (!dot)
    r10 *= 10;
  out = {id, uint32_t(votes), r10};
  return true;
}

// All ratings, sorted by title.
std::vector<Rating> read_ratings(FileReader &r)
{
  std::vector<Rating> v;
  r.each([&](std::string_view *f) {
    Rating x;
    if (!parse_rating(f, x))
      return false;
    v.push_back(x);
    return true;
  });
  std::sort(v.begin(), v.end(), [](const Rating &a, const Rating &b) { return a.id < b.id; });
  return v;
}

// "nm0000001,nm0000002" -> "1,2", the first MAX entries only.
std::string id_list(std::string_view f, int max, IdSet &refs)
{
  std::string out;
  if (tsv::is_null(f))
    return out;
  int n = 0;
  while (!f.empty() && n < max) {
    size_t c = f.find(',');
    uint32_t id = tsv::parse_id(f.substr(0, c), 'n', 'm');
    if (id) {
      if (!out.empty())
        out += ',';
      out += std::to_string(id);
      refs.add(id);
      ++n;
    }
    if (c == std::string_view::npos)
      break;
    f.remove_prefix(c + 1);
  }
  return out;
}

// ["Neo"] or ["Self","Himself"] -> "Neo", "Self / Himself".
std::string roles(std::string_view f)
{
  if (tsv::is_null(f) || f.size() < 4)
    return {};
  if (f.find('\\') == std::string_view::npos) {
    // Plain lists need no JSON parser: split at the quotes.
    if (f.front() != '[' || f.back() != ']')
      return {};
    std::string out;
    size_t i = 1;
    while (i < f.size() && f[i] == '"') {
      size_t e = f.find('"', i + 1);
      if (e == std::string_view::npos)
        return {};
      if (!out.empty())
        out += " / ";
      out.append(f.substr(i + 1, e - i - 1));
      i = e + 1;
      if (i < f.size() && f[i] == ',')
        ++i;
    }
    return out;
  }
  std::string out;
  nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (!j.is_array())
    return {};
  for (const auto &e : j)
    if (e.is_string()) {
      if (!out.empty())
        out += " / ";
      out += e.get<std::string>();
    }
  return out;
}

// IMDb joins several types or attributes with \x02; commas are seen too.
bool has_token(std::string_view list, std::string_view tok)
{
  while (!list.empty()) {
    size_t c = list.find_first_of(",\x02");
    if (list.substr(0, c) == tok)
      return true;
    if (c == std::string_view::npos)
      break;
    list.remove_prefix(c + 1);
  }
  return false;
}

std::string utc_date(time_t t)
{
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Reverses bytes: suffix searches become prefix searches on the result.
void sql_reverse(sqlite3_context *ctx, int, sqlite3_value **argv)
{
  const char *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  std::string r(t ? t : "", size_t(n));
  std::reverse(r.begin(), r.end());
  sqlite3_result_blob(ctx, r.data(), int(r.size()), SQLITE_TRANSIENT);
}

class Builder {
public:
  Builder(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt)
      : dir_(dir), db_(db), err_(err), opt_(opt)
  {
  }

  ImportStats run()
  {
    // The titles are as old as the oldest of their files; the ratings,
    // refreshed more often, carry their own date.
    time_t oldest = 0;
    for (const Dataset &d : kDatasets) {
      struct stat st;
      std::string p = dir_ + "/" + d.name;
      if (stat(p.c_str(), &st) != 0)
        throw std::runtime_error(p + ": missing (run `cinetrove-imdb update` or download it)");
      if (d.name == std::string_view(kRatingsFile))
        stats_.ratings_date = utc_date(st.st_mtime);
      else if (!oldest || st.st_mtime < oldest)
        oldest = st.st_mtime;
    }
    stats_.dataset_date = utc_date(oldest);

    db_.exec(schema::kCreate);
    db_.exec("CREATE TEMP TABLE kraw(key TEXT, rank INTEGER, title INTEGER, y1 INTEGER, y2 INTEGER)");
    db_.exec("BEGIN");
    ratings();
    basics();
    crew();
    akas();
    principals();
    names();
    finish();
    db_.exec("COMMIT");
    return stats_;
  }

private:
  void ratings()
  {
    FileReader r(dir_, kRatingsFile, 3, err_, opt_, stats_.skipped);
    ratings_ = read_ratings(r);
  }

  void basics()
  {
    Stmt ins(db_, "INSERT INTO titles VALUES(?,?,?,?,?,?,?,?,?,?)");
    Cursor<Rating> rc(ratings_);
    FileReader r(dir_, "title.basics.tsv.gz", 9, err_, opt_, stats_.skipped);
    r.each([&](std::string_view *f) {
      if (f[1] == "tvEpisode")
        return true;
      uint32_t id = tsv::parse_id(f[0], 't', 't');
      if (!id || f[2].empty())
        return false;
      if (f[4] == "1")
        return true;
      int type = schema::type_code(f[1]);
      if (!type)
        return true;
      long y1 = tsv::parse_int(f[5]), end = tsv::parse_int(f[6]), rt = tsv::parse_int(f[7]);
      if (y1 < 0)
        y1 = 0;
      // A running series matches a year hint up to today.
      bool running = (type == schema::kSeries || type == schema::kMiniSeries) && end < 0;
      long y2 = end > 0 ? end : running ? 9999 : y1;
      const Rating *rating = rc.find(id);
      uint32_t votes = rating ? rating->votes : 0;
      ins.bind(1, int64_t(id)).bind(2, int64_t(type)).bind(3, f[2]);
      if (f[3] != f[2] && !tsv::is_null(f[3]))
        ins.bind(4, f[3]);
      if (y1)
        ins.bind(5, int64_t(y1));
      if (end > 0)
        ins.bind(6, int64_t(end));
      if (rt > 0)
        ins.bind(7, int64_t(rt));
      if (!tsv::is_null(f[8]))
        ins.bind(8, f[8]);
      if (rating)
        ins.bind(9, int64_t(rating->rating10)).bind(10, int64_t(votes));
      ins.run();

      TitleMeta m{id, votes, 0, 0, int16_t(y1), int16_t(y2), uint8_t(schema::type_class(type))};
      auto k1 = norm::keys(f[2]);
      for (const auto &k : k1)
        add_key(k, m, 0);
      if (!k1.empty())
        m.h_primary = hash32(k1[0]);
      if (!tsv::is_null(f[3]) && f[3] != f[2]) {
        auto k2 = norm::keys(f[3]);
        for (const auto &k : k2)
          if (std::find(k1.begin(), k1.end(), k) == k1.end())
            add_key(k, m, 0);
        if (!k2.empty())
          m.h_original = hash32(k2[0]);
      }
      else
        m.h_original = m.h_primary;
      if (!meta_.empty() && meta_.back().id >= id)
        unsorted_ = true;
      meta_.push_back(m);
      kept_.add(id);
      ++stats_.titles;
      return true;
    });
    if (unsorted_)
      std::sort(meta_.begin(), meta_.end(), [](const TitleMeta &a, const TitleMeta &b) { return a.id < b.id; });
    ratings_.clear();
    ratings_.shrink_to_fit();
  }

  void crew()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO crew VALUES(?,?,?)");
    FileReader r(dir_, "title.crew.tsv.gz", 3, err_, opt_, stats_.skipped);
    r.each([&](std::string_view *f) {
      uint32_t id = tsv::parse_id(f[0], 't', 't');
      if (!id)
        return false;
      if (!kept_.has(id))
        return true;
      std::string d = id_list(f[1], schema::kMaxCrew, name_refs_);
      std::string w = id_list(f[2], schema::kMaxCrew, name_refs_);
      if (d.empty() && w.empty())
        return true;
      ins.bind(1, int64_t(id)).bind(2, d).bind(3, w).run();
      return true;
    });
  }

  void akas()
  {
    static const std::string_view kRegions[] = {"DE", "AT", "CH", "XWW", "US", "GB"};
    Stmt local(db_,
               "INSERT INTO local VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET prio = excluded.prio, "
               "title = excluded.title WHERE excluded.prio < local.prio");
    Cursor<TitleMeta> mc(meta_);
    uint32_t group = 0;
    std::vector<std::string> group_keys;
    int best_prio = 1000;
    std::string best_title;
    auto flush = [&]() {
      if (group && best_prio < 1000)
        local.bind(1, int64_t(group)).bind(2, int64_t(best_prio)).bind(3, best_title).run();
      best_prio = 1000;
      group_keys.clear();
    };
    FileReader r(dir_, "title.akas.tsv.gz", 8, err_, opt_, stats_.skipped);
    r.each([&](std::string_view *f) {
      uint32_t id = tsv::parse_id(f[0], 't', 't');
      if (!id || f[2].empty())
        return false;
      if (!kept_.has(id))
        return true;
      if (id != group) {
        flush();
        group = id;
      }
      std::string_view region = f[3], types = f[5], attrs = f[6];
      bool original = f[7] == "1" || has_token(types, "original");
      int reg = -1;
      for (size_t i = 0; i < 6; ++i)
        if (region == kRegions[i])
          reg = int(i);
      if (reg < 0 && !original)
        return true;
      // Working titles and literal translations were never a film's name.
      if (has_token(types, "working") || attrs.find("literal") != std::string_view::npos)
        return true;
      const TitleMeta *m = mc.find(id);
      if (!m)
        return true;
      bool main_title = original || tsv::is_null(types) || has_token(types, "imdbDisplay");
      if (reg >= 0 && reg <= 2) {
        int type_prio = has_token(types, "imdbDisplay") ? 0 : tsv::is_null(types) ? 1
                        : has_token(types, "alternative") || has_token(types, "festival") ? 3 : 2;
        int prio = reg * 10 + type_prio + (tsv::is_null(attrs) ? 0 : 5);
        if (prio < best_prio) {
          best_prio = prio;
          best_title = std::string(f[2]);
        }
      }
      for (auto &k : norm::keys(f[2])) {
        uint32_t h = hash32(k);
        if (h == m->h_primary || h == m->h_original)
          continue;
        if (std::find(group_keys.begin(), group_keys.end(), k) != group_keys.end())
          continue;
        add_key(k, *m, main_title ? 0 : 1);
        group_keys.push_back(std::move(k));
      }
      return true;
    });
    flush();
  }

  void principals()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO cast VALUES(?,?,?,?)");
    uint32_t group = 0;
    int count = 0;
    FileReader r(dir_, "title.principals.tsv.gz", 6, err_, opt_, stats_.skipped);
    r.each([&](std::string_view *f) {
      uint32_t id = tsv::parse_id(f[0], 't', 't');
      if (!id)
        return false;
      if (!kept_.has(id))
        return true;
      std::string_view cat = f[3];
      if (cat != "actor" && cat != "actress" && cat != "self")
        return true;
      if (id != group) {
        group = id;
        count = 0;
      }
      if (count >= schema::kMaxCast)
        return true;
      uint32_t nm = tsv::parse_id(f[2], 'n', 'm');
      long ord = tsv::parse_int(f[1]);
      if (!nm || ord < 0)
        return false;
      ins.bind(1, int64_t(id)).bind(2, int64_t(ord)).bind(3, int64_t(nm));
      std::string role = roles(f[5]);
      if (!role.empty())
        ins.bind(4, role);
      ins.run();
      name_refs_.add(nm);
      ++count;
      ++stats_.cast;
      return true;
    });
  }

  void names()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO names VALUES(?,?)");
    FileReader r(dir_, "name.basics.tsv.gz", 6, err_, opt_, stats_.skipped);
    r.each([&](std::string_view *f) {
      uint32_t id = tsv::parse_id(f[0], 'n', 'm');
      if (!id)
        return false;
      if (!name_refs_.has(id) || tsv::is_null(f[1]))
        return true;
      ins.bind(1, int64_t(id)).bind(2, f[1]).run();
      ++stats_.names;
      return true;
    });
  }

  void add_key(const std::string &k, const TitleMeta &m, int tier)
  {
    if (!key_ins_)
      key_ins_ = std::make_unique<Stmt>(db_, "INSERT INTO kraw VALUES(?,?,?,?,?)");
    key_ins_->bind(1, k).bind(2, schema::rank(m.cls, tier, m.votes)).bind(3, int64_t(m.id));
    if (m.y1)
      key_ins_->bind(4, int64_t(m.y1)).bind(5, int64_t(m.y2));
    key_ins_->run();
    for (std::string_view w : norm::words(k))
      ++words_[std::string(w)];
    ++stats_.keys;
  }

  void finish()
  {
    key_ins_.reset();
    meta_.clear();
    meta_.shrink_to_fit();
    progress::Step step(opt_.report, "index", "sort", progress::Step::Rows);
    // The sort is a few long statements: SQLite's progress callback keeps
    // the live line turning and lets a signal stop it.
    std::pair<progress::Step *, const ImportOptions *> tick(&step, &opt_);
    sqlite3_progress_handler(db_.get(), 1 << 20, [](void *p) {
      auto *t = static_cast<std::pair<progress::Step *, const ImportOptions *> *>(p);
      t->first->tick();
      return t->second->cancel && *t->second->cancel ? 1 : 0;
    }, &tick);
    db_.exec("INSERT OR IGNORE INTO keys SELECT key, rank, title, y1, y2 FROM kraw ORDER BY key, rank, title");
    db_.exec("DROP TABLE kraw");
    sqlite3_create_function(db_.get(), "reverse_bytes", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sql_reverse,
                            nullptr, nullptr);
    db_.exec("INSERT INTO rkeys SELECT r FROM (SELECT DISTINCT reverse_bytes(key) AS r FROM keys WHERE length(key) >= " +
             std::to_string(schema::kFuzzyMinBytes - 1) + " AND instr(key, ' ') > 0) ORDER BY r");
    {
      std::vector<std::pair<std::string_view, uint32_t>> ws(words_.begin(), words_.end());
      std::sort(ws.begin(), ws.end());
      Stmt ins(db_, "INSERT INTO words VALUES(?,?)");
      for (const auto &w : ws)
        ins.bind(1, w.first).bind(2, int64_t(w.second)).run();
    }
    words_.clear();
    Stmt meta(db_, "INSERT INTO meta VALUES(?,?)");
    meta.bind(1, std::string_view("version")).bind(2, std::to_string(schema::kVersion)).run();
    meta.bind(1, std::string_view("dataset_date")).bind(2, stats_.dataset_date).run();
    meta.bind(1, std::string_view("ratings_date")).bind(2, stats_.ratings_date).run();
    meta.bind(1, std::string_view("imported")).bind(2, utc_date(time(nullptr))).run();
    meta.bind(1, std::string_view("keys")).bind(2, std::to_string(stats_.keys)).run();
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    step.advance(uint64_t(stats_.keys));
    step.finish();
  }

  std::string dir_;
  Db &db_;
  std::ostream &err_;
  const ImportOptions &opt_;
  ImportStats stats_;
  std::vector<Rating> ratings_;
  std::vector<TitleMeta> meta_;
  bool unsorted_ = false;
  IdSet kept_, name_refs_;
  std::unordered_map<std::string, uint32_t> words_;  // word -> keys it is in
  std::unique_ptr<Stmt> key_ins_;
};

// The build writes its own temporary file: no journal, no syncing until
// the end. The page cache (which also bounds the key sort's memory) is
// 64 MiB: at IMDb's full size that keeps the whole import near 200 MB,
// where 256 MiB made it 580 MB for a few seconds' gain, too much beside
// VDR on a 1 GB box.
const char kBuildPragmas[] = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                             "PRAGMA cache_size = -65536; PRAGMA temp_store = FILE;";

// One import at a time per index; lookups never take this lock. Holding
// it, any other work file is a killed import's leftover and goes.
fs::UniqueFd lock_index(const std::string &db_path)
{
  std::string lock_path = db_path + ".lock";
  fs::UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock)
    throw std::runtime_error(lock_path + ": " + std::strerror(errno));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error(db_path + ": another import is running");
  size_t slash = db_path.rfind('/');
  std::string db_dir = slash == std::string::npos ? "." : db_path.substr(0, slash + 1);
  std::string prefix = db_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
  if (DIR *d = opendir(db_dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
  }
  return lock;
}

// SQLite writes the temporary by name; it replaces the index only once
// complete and on disk, so neither a failed import nor a power cut leaves a
// half index in its place.
fs::AtomicOptions temp_options(const std::string &db_path)
{
  fs::AtomicOptions aopt;
  aopt.mode = 0644;
  aopt.durable = true;
  size_t slash = db_path.rfind('/');
  aopt.temp_prefix = db_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
  return aopt;
}

// Copies the index into the new file's descriptor, in the kernel where it can.
void copy_file(const std::string &from, int to, progress::Reporter *report)
{
  fs::UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in || fstat(in.get(), &st) != 0)
    throw std::runtime_error(from + ": " + std::strerror(errno));
  progress::Step step(report, from.substr(from.rfind('/') + 1), "copy", progress::Step::Bytes, uint64_t(st.st_size));
  uint64_t done = 0;
  while (done < uint64_t(st.st_size)) {
    ssize_t n = copy_file_range(in.get(), nullptr, to, nullptr, size_t(1) << 26, 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) {
      char buf[1 << 16];
      n = read(in.get(), buf, sizeof buf);
      if (n > 0)
        fs::write_all(to, std::string_view(buf, size_t(n)), from);
    }
    if (n < 0)
      throw std::runtime_error(from + ": cannot copy: " + std::strerror(errno));
    if (n == 0)
      throw std::runtime_error(from + ": changed while it was copied");
    done += uint64_t(n);
    step.advance(done);
  }
  step.finish();
}

// Sets each title's rating and votes from RATINGS (sorted by id); a title
// the file no longer rates loses its rating. Returns the titles changed.
long apply_ratings(Db &db, const std::vector<Rating> &ratings)
{
  struct Change {
    uint32_t id;
    const Rating *r;
  };
  std::vector<Change> changes;
  {
    Cursor<Rating> rc(ratings);
    Stmt all(db, "SELECT id, rating, votes FROM titles ORDER BY id");
    while (all.step()) {
      const Rating *r = rc.find(uint32_t(all.int64(0)));
      bool had = !all.is_null(1);
      if (!r ? had : !had || all.int64(1) != r->rating10 || all.int64(2) != int64_t(r->votes))
        changes.push_back({uint32_t(all.int64(0)), r});
    }
  }
  Stmt set(db, "UPDATE titles SET rating = ?, votes = ? WHERE id = ?");
  for (const Change &c : changes) {
    if (c.r)
      set.bind(1, int64_t(c.r->rating10)).bind(2, int64_t(c.r->votes));
    else
      set.bind_null(1).bind_null(2);
    set.bind(3, int64_t(c.id)).run();
  }
  return long(changes.size());
}

} // namespace

ImportStats import(const std::string &dir, const std::string &db_path, std::ostream &err, const ImportOptions &opt)
{
  fs::UniqueFd lock = lock_index(db_path);
  fs::AtomicFile tmp(db_path, temp_options(db_path));
  ImportStats stats;
  {
    Db db(tmp.temp_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(kBuildPragmas);
    Builder b(dir, db, err, opt);
    stats = b.run();
  }
  tmp.commit();
  return stats;
}

RefreshStats refresh_ratings(const std::string &dir, const std::string &db_path, std::ostream &err,
                             const ImportOptions &opt)
{
  fs::UniqueFd lock = lock_index(db_path);
  fs::AtomicFile tmp(db_path, temp_options(db_path));
  copy_file(db_path, tmp.fd(), opt.report);
  RefreshStats stats;
  {
    Db db(tmp.temp_path(), SQLITE_OPEN_READWRITE);
    db.exec(kBuildPragmas);
    long skipped = 0;
    std::vector<Rating> ratings;
    {
      FileReader r(dir, kRatingsFile, 3, err, opt, skipped);
      ratings = read_ratings(r);
    }
    progress::Step step(opt.report, "index", "update", progress::Step::Rows);
    db.exec("BEGIN");
    stats.changed = apply_ratings(db, ratings);
    struct stat st;
    stats.ratings_date = stat((dir + "/" + kRatingsFile).c_str(), &st) == 0 ? utc_date(st.st_mtime) : utc_date(time(nullptr));
    Stmt meta(db, "INSERT OR REPLACE INTO meta VALUES(?,?)");
    meta.bind(1, std::string_view("ratings_date")).bind(2, stats.ratings_date).run();
    db.exec("COMMIT");
    step.advance(uint64_t(stats.changed));
    step.finish();
  }
  tmp.commit();
  return stats;
}

} // namespace cinetrove::index
