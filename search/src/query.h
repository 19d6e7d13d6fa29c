// query.h: answering a title from the index.
#ifndef CINETROVE_QUERY_H
#define CINETROVE_QUERY_H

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
};

struct Match {
  Candidate best;
  std::vector<Candidate> others;  ///< up to three other titles that matched
  bool fuzzy = false;
};

struct Person {
  std::string name;
  std::string role;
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
};

/// The index file does not exist: the viewer is told to run an update.
class MissingIndex : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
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
  std::optional<Match> find(std::string_view title);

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

private:
  std::vector<Candidate> exact(const std::vector<std::string> &keys, int year);
  std::optional<Match> fuzzy(const std::string &key, int year);
  size_t word_keys(std::string_view w);

  Db db_;
  // Prepared once: a lookup is a handful of index probes.
  Stmt by_key_, by_key_year_, prefix_, suffix_, word_, title_, local_, crew_, cast_, name_;
  size_t common_ = 3;  // keys that make a word common
};

/// Whether a near-miss key C may stand for the query key Q: one typo in a
/// word the index does not know, or one word missing from a long title;
/// numbers must agree, and a title of two words needs an uncommon one.
/// WORD_KEYS tells in how many keys a word occurs, COMMON from how many on
/// it is common.
bool near_miss(std::string_view q, std::string_view c, const std::function<size_t(std::string_view)> &word_keys,
               size_t common);

/// Optimal string alignment distance over code points.
size_t edit_distance(std::u32string_view a, std::u32string_view b);

} // namespace cinetrove::query

#endif
