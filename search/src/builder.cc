// builder.cc: one streaming pass over each dataset file into a fresh index.
//
// Only what answers a viewer is kept: titles other than adult titles, their
// German-speaking, English and original akas (none for episodes), ratings,
// the first directors, writers and cast members, and the names these refer
// to. Episodes stream to disk: the import holds one bit per episode.
#include "builder.h"

#include "gzlines.h"
#include "normalize.h"
#include "schema.h"
#include "tsv.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace cinetrove::index {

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
// to ROW, reports malformed lines and shows how far it got.
class FileReader {
public:
  FileReader(const std::string &dir, const char *name, size_t fields, std::ostream &err, const ImportOptions &opt,
             long &skipped)
      : lines_(dir + "/" + name), step_(opt.report, name, "import", progress::Step::Rows), fields_(fields),
        err_(err), opt_(opt), skipped_(skipped)
  {
    const char *header = dataset_header(name);
    std::string_view line;
    if (!lines_.next(line))
      throw std::runtime_error(lines_.path() + ": empty file");
    if (line != header)
      throw std::runtime_error(lines_.path() + ":1: unexpected header (expected \"" + header + "\")");
  }

  /// ROW returns false for a malformed line (bad fields, an ID or a year out
  /// of bounds): it is counted and skipped, and the import goes on.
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

// The local title of one title: the best of its German-speaking akas.
struct LocalPick {
  int prio = 1000;
  std::string title;
};

// German-speaking regions first: they give the local title.
constexpr std::string_view kRegions[] = {"DE", "AT", "CH", "XWW", "US", "GB"};
constexpr int kLocalRegions = 3;

int region_index(std::string_view region)
{
  for (size_t i = 0; i < std::size(kRegions); ++i)
    if (region == kRegions[i])
      return int(i);
  return -1;
}

// Lower wins: the display title, then an untyped one, then the rest; one
// with attributes (a dubbed version, a TV title) after those without.
int local_prio(int reg, std::string_view types, std::string_view attrs)
{
  int type_prio = tsv::has_token(types, "imdbDisplay") ? 0
                  : tsv::is_null(types)                 ? 1
                  : tsv::has_token(types, "alternative") || tsv::has_token(types, "festival") ? 3
                                                                                                : 2;
  return reg * 10 + type_prio + (tsv::is_null(attrs) ? 0 : 5);
}

// All of title.ratings.tsv.gz, sorted by title.
std::vector<Rating> read_ratings(FileReader &&r)
{
  std::vector<Rating> v;
  r.each([&](std::string_view *f) {
    uint32_t id = tsv::parse_id(f[0], 't', 't');
    long votes = tsv::parse_int(f[2]);
    int r10 = tsv::parse_rating10(f[1]);
    if (!id || votes < 0 || r10 < 0)
      return false;
    v.push_back({id, uint32_t(votes), r10});
    return true;
  });
  std::sort(v.begin(), v.end(), [](const Rating &a, const Rating &b) { return a.id < b.id; });
  return v;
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

std::string joined(const std::vector<uint32_t> &ids)
{
  std::string out;
  for (uint32_t id : ids)
    out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

class Builder {
public:
  Builder(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt)
      : dir_(dir), db_(db), err_(err), opt_(opt)
  {
  }

  ImportStats run()
  {
    file_dates();
    db_.exec(schema::kCreate);
    db_.exec("CREATE TEMP TABLE kraw(key TEXT, rank INTEGER, title INTEGER, y1 INTEGER, y2 INTEGER)");
    db_.exec("BEGIN");
    ratings();
    episodes();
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
  // The titles are as old as the oldest of their files; the ratings,
  // refreshed more often, carry their own date.
  void file_dates()
  {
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
  }

  FileReader reader(const char *name, size_t fields)
  {
    return FileReader(dir_, name, fields, err_, opt_, stats_.skipped);
  }

  void ratings() { ratings_ = read_ratings(reader(kRatingsFile, 3)); }

  // Season and episode numbers of every episode; whether its series is
  // kept is settled at the end.
  void episodes()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO episodes VALUES(?,?,?,?)");
    reader("title.episode.tsv.gz", 4)
        .each([&](std::string_view *f) {
          uint32_t id = tsv::parse_id(f[0], 't', 't'), parent = tsv::parse_id(f[1], 't', 't');
          if (!id || !parent)
            return false;
          long season = tsv::parse_int(f[2]), episode = tsv::parse_int(f[3]);
          ins.bind(1, int64_t(id)).bind(2, int64_t(parent));
          if (season >= 0)
            ins.bind(3, int64_t(season));
          if (episode >= 0)
            ins.bind(4, int64_t(episode));
          ins.run();
          episodes_.add(id);
          return true;
        });
  }

  void basics()
  {
    Stmt ins(db_, "INSERT INTO titles VALUES(?,?,?,?,?,?,?,?,?,?)");
    Cursor<Rating> rc(ratings_);
    reader("title.basics.tsv.gz", 9)
        .each([&](std::string_view *f) { return basics_row(f, ins, rc); });
    if (unsorted_)
      std::sort(meta_.begin(), meta_.end(), [](const TitleMeta &a, const TitleMeta &b) { return a.id < b.id; });
    ratings_.clear();
    ratings_.shrink_to_fit();
  }

  bool basics_row(std::string_view *f, Stmt &ins, Cursor<Rating> &rc)
  {
    uint32_t id = tsv::parse_id(f[0], 't', 't');
    long y1 = tsv::parse_year(f[5]), end = tsv::parse_year(f[6]), rt = tsv::parse_int(f[7]);
    if (!id || f[2].empty() || y1 < 0 || end < 0)
      return false;
    int type = schema::type_code(f[1]);
    if (f[4] == "1" || !type || (type == schema::kEpisode && !episodes_.has(id)))
      return true;
    // A running series matches a year hint up to today.
    bool running = (type == schema::kSeries || type == schema::kMiniSeries) && !end;
    long y2 = end ? end : running ? 9999 : y1;
    const Rating *rating = rc.find(id);
    uint32_t votes = rating ? rating->votes : 0;
    ins.bind(1, int64_t(id)).bind(2, int64_t(type)).bind(3, f[2]);
    if (f[3] != f[2] && !tsv::is_null(f[3]))
      ins.bind(4, f[3]);
    if (y1)
      ins.bind(5, int64_t(y1));
    if (end)
      ins.bind(6, int64_t(end));
    if (rt > 0)
      ins.bind(7, int64_t(rt));
    if (!tsv::is_null(f[8]))
      ins.bind(8, f[8]);
    if (rating)
      ins.bind(9, int64_t(rating->rating10)).bind(10, int64_t(votes));
    ins.run();
    if (type == schema::kEpisode)
      episode_keys(f[2], TitleMeta{id, votes, 0, 0, int16_t(y1), int16_t(y1), uint8_t(schema::kEpisodeClass)});
    else
      title_keys(f, TitleMeta{id, votes, 0, 0, int16_t(y1), int16_t(y2), uint8_t(schema::type_class(type))});
    return true;
  }

  // An episode keeps its row and its own title's key, nothing in memory.
  void episode_keys(std::string_view title, const TitleMeta &m)
  {
    for (const auto &k : norm::keys(title))
      if (!schema::generic_episode_key(k))
        add_key(k, m, 0, false);
    kept_.add(m.id);
    ++stats_.episodes;
  }

  // The keys of a title's primary and original titles; remembers the title
  // for the later passes.
  void title_keys(std::string_view *f, TitleMeta m)
  {
    auto k1 = norm::keys(f[2]);
    for (const auto &k : k1)
      add_key(k, m, 0);
    if (!k1.empty())
      m.h_primary = hash32(k1[0]);
    m.h_original = m.h_primary;
    if (!tsv::is_null(f[3]) && f[3] != f[2]) {
      auto k2 = norm::keys(f[3]);
      for (const auto &k : k2)
        if (std::find(k1.begin(), k1.end(), k) == k1.end())
          add_key(k, m, 0);
      if (!k2.empty())
        m.h_original = hash32(k2[0]);
    }
    if (!meta_.empty() && meta_.back().id >= m.id)
      unsorted_ = true;
    meta_.push_back(m);
    kept_.add(m.id);
    ++stats_.titles;
  }

  void crew()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO crew VALUES(?,?,?)");
    reader("title.crew.tsv.gz", 3).each([&](std::string_view *f) {
      uint32_t id = tsv::parse_id(f[0], 't', 't');
      if (!id)
        return false;
      if (!kept_.has(id))
        return true;
      std::vector<uint32_t> d = tsv::parse_ids(f[1], 'n', 'm', schema::kMaxCrew);
      std::vector<uint32_t> w = tsv::parse_ids(f[2], 'n', 'm', schema::kMaxCrew);
      if (d.empty() && w.empty())
        return true;
      for (const auto *list : {&d, &w})
        for (uint32_t n : *list)
          name_refs_.add(n);
      ins.bind(1, int64_t(id)).bind(2, joined(d)).bind(3, joined(w)).run();
      return true;
    });
  }

  void akas()
  {
    Stmt local(db_,
               "INSERT INTO local VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET prio = excluded.prio, "
               "title = excluded.title WHERE excluded.prio < local.prio");
    Cursor<TitleMeta> mc(meta_);
    uint32_t group = 0;
    std::vector<std::string> group_keys;
    LocalPick pick;
    auto flush = [&]() {
      if (group && pick.prio < 1000)
        local.bind(1, int64_t(group)).bind(2, int64_t(pick.prio)).bind(3, pick.title).run();
      pick = LocalPick();
      group_keys.clear();
    };
    reader("title.akas.tsv.gz", 8)
        .each([&](std::string_view *f) {
          uint32_t id = tsv::parse_id(f[0], 't', 't');
          if (!id || f[2].empty())
            return false;
          if (!kept_.has(id))
            return true;
          if (id != group) {
            flush();
            group = id;
          }
          aka_row(f, mc.find(id), pick, group_keys);
          return true;
        });
    flush();
  }

  // One aka of a kept title: a candidate for its local title, and its keys.
  void aka_row(std::string_view *f, const TitleMeta *m, LocalPick &pick, std::vector<std::string> &group_keys)
  {
    std::string_view types = f[5], attrs = f[6];
    bool original = f[7] == "1" || tsv::has_token(types, "original");
    int reg = region_index(f[3]);
    // Working titles and literal translations were never a film's name.
    if ((reg < 0 && !original) || tsv::has_token(types, "working") || attrs.find("literal") != std::string_view::npos ||
        !m)
      return;
    bool main_title = original || tsv::is_null(types) || tsv::has_token(types, "imdbDisplay");
    if (reg >= 0 && reg < kLocalRegions) {
      int prio = local_prio(reg, types, attrs);
      if (prio < pick.prio)
        pick = {prio, std::string(f[2])};
    }
    for (auto &k : norm::keys(f[2])) {
      uint32_t h = hash32(k);
      if (h == m->h_primary || h == m->h_original ||
          std::find(group_keys.begin(), group_keys.end(), k) != group_keys.end())
        continue;
      add_key(k, *m, main_title ? 0 : 1);
      group_keys.push_back(std::move(k));
    }
  }

  void principals()
  {
    Stmt ins(db_, "INSERT OR REPLACE INTO cast VALUES(?,?,?,?)");
    uint32_t group = 0;
    int count = 0;
    reader("title.principals.tsv.gz", 6).each([&](std::string_view *f) {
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
      std::string role = tsv::roles(f[5]);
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
    reader("name.basics.tsv.gz", 6)
        .each([&](std::string_view *f) {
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

  // COUNT_WORDS: whether the key's words count as words titles have; an
  // episode's do not, which keeps the word list to titles viewers search.
  void add_key(const std::string &k, const TitleMeta &m, int tier, bool count_words = true)
  {
    if (!key_ins_)
      key_ins_ = std::make_unique<Stmt>(db_, "INSERT INTO kraw VALUES(?,?,?,?,?)");
    key_ins_->bind(1, k).bind(2, schema::rank(m.cls, tier, m.votes)).bind(3, int64_t(m.id));
    if (m.y1)
      key_ins_->bind(4, int64_t(m.y1)).bind(5, int64_t(m.y2));
    key_ins_->run();
    if (count_words)
      for (std::string_view w : norm::words(k))
        ++words_[std::string(w)];
    ++stats_.keys;
  }

  // The lowest rank an episode's key has.
  static std::string episode_rank() { return std::to_string(schema::rank(schema::kEpisodeClass, 0, 0xFFFFFFFFu)); }

  // Episodes of series that are not kept (adult ones, or missing) go.
  void drop_orphan_episodes()
  {
    const std::string type = std::to_string(schema::kEpisode);
    db_.exec("DELETE FROM episodes WHERE parent NOT IN (SELECT id FROM titles WHERE type <> " + type +
             "); DELETE FROM titles WHERE type = " + type + " AND id NOT IN (SELECT id FROM episodes);"
             "DELETE FROM kraw WHERE rank >= " + episode_rank() + " AND title NOT IN (SELECT id FROM episodes)");
    Stmt n(db_, "SELECT count(*) FROM episodes");
    stats_.episodes = n.step() ? long(n.int64(0)) : 0;
  }

  void finish()
  {
    key_ins_.reset();
    meta_.clear();
    meta_.shrink_to_fit();
    drop_orphan_episodes();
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
    db_.exec(schema::kEpisodeIndex);
    db_.exec("INSERT INTO ekeys SELECT e.parent, k.key, k.title FROM keys k JOIN episodes e ON e.id = k.title "
             "WHERE k.rank >= " + episode_rank() + " ORDER BY 1, 2, 3");
    sqlite3_create_function(db_.get(), "reverse_bytes", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sql_reverse,
                            nullptr, nullptr);
    db_.exec("INSERT INTO rkeys SELECT r FROM (SELECT DISTINCT reverse_bytes(key) AS r FROM keys WHERE length(key) >= " +
             std::to_string(schema::kFuzzyMinBytes - 1) + " AND instr(key, ' ') > 0 AND rank < " + episode_rank() +
             ") ORDER BY r");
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
  IdSet kept_, name_refs_, episodes_;
  std::unordered_map<std::string, uint32_t> words_;  // word -> keys it is in
  std::unique_ptr<Stmt> key_ins_;
};

} // namespace

ImportStats build(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt)
{
  return Builder(dir, db, err, opt).run();
}

RefreshStats refresh(const std::string &dir, Db &db, std::ostream &err, const ImportOptions &opt)
{
  long skipped = 0;
  std::vector<Rating> ratings = read_ratings(FileReader(dir, kRatingsFile, 3, err, opt, skipped));
  progress::Step step(opt.report, "index", "update", progress::Step::Rows);
  RefreshStats stats;
  struct stat st;
  std::string path = dir + "/" + kRatingsFile;
  stats.ratings_date = utc_date(stat(path.c_str(), &st) == 0 ? st.st_mtime : time(nullptr));
  db.exec("BEGIN");
  stats.changed = apply_ratings(db, ratings);
  Stmt meta(db, "INSERT OR REPLACE INTO meta VALUES(?,?)");
  meta.bind(1, std::string_view("ratings_date")).bind(2, stats.ratings_date).run();
  db.exec("COMMIT");
  step.advance(uint64_t(stats.changed));
  step.finish();
  return stats;
}

} // namespace cinetrove::index
