// progress.h: what a long job tells a person or the journal while it runs.
//
// On a terminal each step keeps one live line (how far, rate, time left),
// as apt and curl do; without one a step writes a line when it starts and
// one when it ends, so the journal reads as a log. Quiet says nothing but
// errors, which the caller prints itself.
#ifndef CINETROVE_PROGRESS_H
#define CINETROVE_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace cinetrove::progress {

enum class Mode { Quiet, Log, Live };

/// "1.7 GB", "512 kB", "93 B" (decimal units, as curl and apt print).
std::string bytes(uint64_t n);
/// "4 s", "3 min 07 s", "1 h 02 min".
std::string duration(double seconds);

class Reporter {
public:
  Reporter(std::ostream &out, Mode mode) : out_(out), mode_(mode) {}
  ~Reporter() { clear_live(); }
  Reporter(const Reporter &) = delete;
  Reporter &operator=(const Reporter &) = delete;

  Mode mode() const { return mode_; }
  /// A line of its own (not in quiet mode).
  void line(const std::string &text);
  /// Redraws the live line (terminal only).
  void live(const std::string &text);
  /// Ends a live line so that the next output starts on a clean line.
  void clear_live();

private:
  std::ostream &out_;
  Mode mode_;
  size_t live_width_ = 0;
};

/// One step: a download counted in bytes or an import phase counted in rows.
class Step {
public:
  enum Unit { Bytes, Rows };

  /// NAME is what the step works on ("title.basics.tsv.gz"), VERB what it
  /// does to it ("download", "import"). TOTAL is 0 when unknown.
  Step(Reporter *r, std::string name, std::string verb, Unit unit, uint64_t total = 0);
  /// DONE of TOTAL so far; SHARE (0..1, or negative) estimates the time left
  /// when the total is unknown, e.g. the share of a compressed file read.
  void advance(uint64_t done, double share = -1);
  /// A resumed download starts at N: the rate counts only what this run fetched.
  void resume_at(uint64_t n) { base_ = done_ = n; }
  void set_total(uint64_t total) { total_ = total; }
  /// For a step that cannot count: the live line shows the time it has taken.
  void tick();
  /// The closing line: "NAME: VERBed SIZE in TIME (RATE)" plus EXTRA.
  void finish(const std::string &extra = "");
  double seconds() const;

private:
  std::string amount(uint64_t n) const;
  std::string gerund() const;  ///< "downloading", "importing"
  std::string rate(double per_second) const;  ///< "5.1 MB/s", "250000 rows/s"
  bool redraw_due();

  Reporter *r_;
  std::string name_, verb_;
  Unit unit_;
  uint64_t total_, done_ = 0, base_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

} // namespace cinetrove::progress

#endif
