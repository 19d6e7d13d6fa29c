// query.h: answering a title from the index.
#ifndef CINETROVE_QUERY_H
#define CINETROVE_QUERY_H

#include "context.h"
#include "db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cinetrove::query {

struct Candidate {
  uint32_t id = 0;
  int64_t rank = 0;
  int y1 = 0, y2 = 0;
  std::string matched;  ///< the EPG title (or the part of it) that found this one
};

struct Match {
  Candidate best;
  std::vector<Candidate> others;  ///< up to five other titles that matched
  bool fuzzy = false;
  bool series = false;                ///< BEST is a series
  std::vector<uint32_t> other_series; ///< series among the other candidates
  uint32_t episode_of = 0;            ///< BEST is an episode of this series
  bool best_series() const { return series || !other_series.empty(); }
};

struct Person {
  std::string name;
  std::string role;
};

/// Where an episode belongs.
struct EpisodeOf {
  uint32_t series = 0;
  std::string title, local;  ///< the series' titles
  int season = 0, episode = 0;
  int number = 0;            ///< counted through all seasons; 0: unknown
};

struct Details {
  uint32_t id = 0;
  int type = 0;
  std::string title, original, local;  ///< local: the German title, if any
  int y1 = 0, y2 = 0;                  ///< y2 0: open (a running series)
  int runtime = 0;
  std::string genres;                  ///< IMDb's comma list
  int rating10 = 0;                    ///< 73 for 7.3; 0: none
  long votes = 0;
  std::vector<std::string> directors, writers;
  std::vector<Person> cast;
  std::optional<EpisodeOf> episode_of;
};

/// The index file does not exist: the viewer is told to run an update.
class MissingIndex : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A statement prepared on first use: a lookup needs only a few of them,
/// and preparing costs more than running one.
class LazyStmt {
public:
  LazyStmt(const Db &db, const char *sql) : db_(db), sql_(sql) {}
  Stmt &operator*()
  {
    if (!st_)
      st_.emplace(db_, sql_);
    return *st_;
  }
  Stmt *operator->() { return &**this; }

private:
  const Db &db_;
  const char *sql_;
  std::optional<Stmt> st_;
};

/// The queries step prepared statements, so they are not const: one Index
/// serves one thread.
class Index {
public:
  /// Opens the index read-only. Throws std::runtime_error when the file is
  /// missing, unreadable or not an index of this version.
  explicit Index(const std::string &path);

  /// The best title for an EPG title, or nothing when none matches well
  /// enough: exact keys first, then the near misses of long titles.
  std::optional<Match> find(std::string_view title, const context::Hints &hints = {});

  /// Everything the answer shows of a title.
  std::optional<Details> details(uint32_t id);
  /// Titles, type and years only: enough for the list of other matches.
  std::optional<Details> brief(uint32_t id);

  /// The date of the dataset the index was built from, YYYY-MM-DD.
  std::string dataset_date() const;
  /// The dates ("YYYY-MM-DD") of the title data and of the ratings, which
  /// a daily refresh keeps newer; ratings is empty in an older index.
  struct DataDates {
    std::string titles, ratings;
  };
  DataDates data_dates() const;

  /// What the context is weighed against.
  struct Facts {
    int cls = 0, tier = 0;
    uint32_t votes = 0;
    int type = 0, runtime = 0, y1 = 0, y2 = 0;
    std::vector<std::string> names;  ///< the principals, folded
  };

private:
  Facts facts(const Candidate &c);
  /// The cast of a title, folded.
  std::vector<std::string> principals(uint32_t id);
  /// Orders C by the context: year, kind, the slot's length and the cast
  /// named in the description, against each candidate.
  void weigh(std::vector<Candidate> &c, const context::Hints &h);
  /// KNOWN: set when some title has the name, even when none alone.
  std::optional<Match> find_exact(std::string_view title, const context::Hints &hints, bool &known);
  std::optional<Match> find_parts(std::string_view title, const context::Hints &hints);
  std::vector<Candidate> with_year(std::vector<Candidate> c, const std::vector<std::string> &keys, int year);
  std::optional<Match> find_fuzzy(std::string_view title, const context::Hints &hints);
  /// The match from candidates C (ALL: the others to list), weighed by HINTS.
  std::optional<Match> settle(std::vector<Candidate> c, std::vector<Candidate> all, const std::string &matched,
                              const context::Hints &hints);
  /// Turns a series match into its episode when H names one.
  bool to_episode(Match &m, const context::Hints &h);
  /// Beyond the candidates read: an episode titled as H's short text whose
  /// series has one of SERIES_KEYS for a name.
  bool to_named_episode(Match &m, const std::vector<std::string> &series_keys, const context::Hints &h);
  void become_episode(Match &m, uint32_t series, uint32_t episode);
  uint32_t episode_of(uint32_t series, const context::Hints &h);
  static bool is_series(const Facts &f);
  std::optional<EpisodeOf> episode_row(uint32_t id);
  std::vector<Candidate> exact(const std::vector<std::string> &keys, int year);
  std::optional<Match> fuzzy(const std::string &key, int year);
  /// The keys that share a long enough prefix or suffix with KEY, sorted.
  std::vector<std::string> fuzzy_candidates(const std::string &key);
  /// Those of CANDS that may stand for KEY (see near_miss).
  std::vector<std::string> near_misses(const std::string &key, const std::vector<std::string> &cands);
  /// The match when all of KEYS that name a title name the same one.
  std::optional<Match> one_title(const std::vector<std::string> &keys, int year);
  size_t word_keys(std::string_view w);

  Db db_;
  DataDates dates_;  // read with the version, as the index is opened
  // Prepared once: a lookup is a handful of index probes.
  // In the order the constructor lists them.
  LazyStmt by_key_, by_key_year_, prefix_, suffix_, word_, title_, local_, crew_, cast_, name_;
  LazyStmt ep_key_, ep_num_, ep_nth_, ep_named_, ep_row_, ep_count_;
  LazyStmt info_, people_;
};

/// Whether a near-miss key C may stand for the query key Q: one slip in a
/// word the index does not know (not a plural or case ending), or one word
/// missing from a long title; numbers must agree. WORD_KEYS tells in how
/// many keys a word occurs.
bool near_miss(std::string_view q, std::string_view c, const std::function<size_t(std::string_view)> &word_keys);

/// How well a candidate fits the context; higher wins. Without context
/// the order is the stored one. A year or cast that contradicts the
/// candidate counts against it.
double score(const Index::Facts &f, const context::Hints &h);

/// Optimal string alignment distance over code points.
size_t edit_distance(std::u32string_view a, std::u32string_view b);

} // namespace cinetrove::query

#endif
