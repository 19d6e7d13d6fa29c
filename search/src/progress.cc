// progress.cc: live lines on a terminal, start and end lines in the journal.
#include "progress.h"

#include <cmath>
#include <cstdio>

namespace cinetrove::progress {

// Turns byte counts and times into short text and shows how a long job is going. A Step keeps the
// counts and the start time and builds the text; its Reporter decides by mode what reaches the
// stream. In Log mode a step writes when it is constructed and in finish(); in Live mode advance()
// and tick() redraw one line and finish() replaces it. The Reporter remembers the width of the
// live line, so other output to the same stream needs clear_live() first. A Step holds a plain
// pointer to its Reporter, which must outlive it; with null it stays silent.
std::string bytes(uint64_t n)
{
  static const char *const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  double v = double(n);
  size_t u = 0;
  // Stops at the last unit, so larger values stay in TB. 1,700,000 is divided twice and gives "1.7
  // MB".
  while (v >= 1000 && u + 1 < sizeof kUnits / sizeof *kUnits) {
    v /= 1000;
    ++u;
  }
  char buf[32];
  if (u == 0)
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  else
    std::snprintf(buf, sizeof buf, v < 100 ? "%.1f %s" : "%.0f %s", v, kUnits[u]);
  return buf;
}

std::string duration(double seconds)
{
  // Rounded before the unit is chosen, so 59.6 becomes "1 min 00 s" and not "60 s".
  long s = std::lround(seconds < 0 ? 0 : seconds);
  char buf[32];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%ld s", s);
  else if (s < 3600)
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, s / 60 % 60);
  return buf;
}

void Reporter::line(const std::string &text)
{
  if (mode_ == Mode::Quiet)
    return;
  clear_live();
  out_ << text << "\n" << std::flush;
}

void Reporter::live(const std::string &text)
{
  if (mode_ != Mode::Live)
    return;
  // Pad over a longer previous text instead of relying on terminal codes.
  std::string pad = live_width_ > text.size() ? std::string(live_width_ - text.size(), ' ') : "";
  out_ << "\r" << text << pad << std::flush;
  // The padding is not counted: it has already blanked what the longer text left behind.
  live_width_ = text.size();
}

void Reporter::clear_live()
{
  // In the other modes the width stays 0, so line() and the destructor add no stray blanks to a
  // log.
  if (live_width_ == 0)
    return;
  out_ << "\r" << std::string(live_width_, ' ') << "\r" << std::flush;
  live_width_ = 0;
}

Step::Step(Reporter *r, std::string name, std::string verb, Unit unit, uint64_t total)
    : r_(r), name_(std::move(name)), verb_(std::move(verb)), unit_(unit), total_(total),
      start_(std::chrono::steady_clock::now()), last_draw_(start_)
{
  if (r_ && r_->mode() == Mode::Log)
    r_->line(name_ + ": " + verb_ + (total_ ? " of " + amount(total_) : std::string()) + " started");
}

std::string Step::amount(uint64_t n) const
{
  return unit_ == Bytes ? bytes(n) : std::to_string(n) + " rows";
}

std::string Step::gerund() const
{
  // Expects a verb that is not empty, as back() needs a character; finish() does too.
  return (verb_.back() == 'e' ? verb_.substr(0, verb_.size() - 1) : verb_) + "ing";
}

double Step::seconds() const
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// A live line is redrawn a few times a second, not for every block.
bool Step::redraw_due()
{
  if (!r_ || r_->mode() != Mode::Live)
    return false;
  auto now = std::chrono::steady_clock::now();
  // last_draw_ begins at the start time, so a step shorter than 250 ms draws no live line.
  if (now - last_draw_ < std::chrono::milliseconds(250))
    return false;
  // A true result uses up the interval, so ask once for each drawing.
  last_draw_ = now;
  return true;
}

std::string Step::rate(double per_second) const
{
  return (unit_ == Bytes ? bytes(uint64_t(per_second)) : std::to_string(uint64_t(per_second)) + " rows") + "/s";
}

void Step::advance(uint64_t done, double share)
{
  // Stored before the redraw check, so finish() reports the latest count even if it was not drawn.
  done_ = done;
  if (!redraw_due())
    return;
  double t = seconds();
  // Resumed at 600 MB and now at 700 MB after 10 s, the rate is 10 MB/s, not 70.
  double per_second = t > 0 ? double(done_ - base_) / t : 0;
  std::string text = name_ + "  " + gerund() + "  " + amount(done_);
  if (total_) {
    text += " of " + amount(total_);
    share = double(done_) / double(total_);
  }
  text += "  " + rate(per_second);
  // A tiny share would give a wild estimate, and the default of -1 means there is none. With no
  // total, a share of 0.25 after 30 s leaves 30 * 0.75 / 0.25 = 90 s.
  if (share > 0.01 && share <= 1) {
    double left = total_ && per_second > 0 ? double(total_ - std::min(total_, done_)) / per_second
                                           : t * (1 - share) / share;
    text += "  " + std::to_string(int(share * 100)) + "%  " + duration(left) + " left";
  }
  r_->live(text);
}

void Step::tick()
{
  if (redraw_due())
    r_->live(name_ + "  " + gerund() + "  " + duration(seconds()));
}

void Step::finish(const std::string &extra)
{
  if (!r_)
    return;
  double t = seconds();
  std::string verb = verb_;
  // "copy" becomes "copied", "import" "imported" and "merge" "merged".
  if (verb.back() == 'y')
    verb.replace(verb.size() - 1, 1, "ied");
  else
    verb += verb.back() == 'e' ? "d" : "ed";
  std::string text = name_ + ": " + verb + " " + amount(done_) + " in " + duration(t);
  // No rate for less than a second or when this run added nothing, as the figure would mean
  // little.
  if (t >= 1 && done_ > base_)
    text += " (" + rate(double(done_ - base_) / t) + ")";
  r_->line(text + extra);
}

} // namespace cinetrove::progress
