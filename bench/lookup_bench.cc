// lookup_bench.cc: whole-process time of the search script, as VDR sees it,
// against the floor of the same process chain doing nothing.
//
//   lookup_bench SCRIPT FLOOR SAMPLES CONTEXT [ROUNDS]
//
// Runs `SCRIPT TITLE VDRPLUGIN_NOIMG` for every line of SAMPLES, then the
// same titles with the context of CONTEXT (lines "title TAB short text TAB
// description TAB seconds", passed as the plugin passes them: CINETROVE_*
// variables), and FLOOR (the same script with the engine replaced by
// /bin/true) for each title, interleaved so that all three see the same
// machine. One warm-up round, then ROUNDS timed rounds. Prints median, 99th
// percentile and maximum in milliseconds, the ratios against the floor's
// median, and how many titles found an answer. The caller sets
// CINETROVE_CONF and CINETROVE_MOVIEDATA.
#include "files.h"
#include "process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  std::string title;
  std::vector<std::string> env;  // CINETROVE_SHORTTEXT=... and the others; empty: title only
};

int run(const std::string &script, const Sample &s)
{
  testsupport::ProcessOptions o;
  o.discardOut = o.discardErr = true;
  o.env = s.env;
  return testsupport::Run({script, s.title, "VDRPLUGIN_NOIMG"}, o).status;
}

std::vector<Sample> read_samples(const char *path)
{
  std::vector<Sample> v;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string l; std::getline(in, l);) {
    if (l.empty())
      continue;
    std::vector<std::string> f = testsupport::SplitTabs(l);
    Sample s{f[0], {}};
    if (f.size() >= 4)
      s.env = {"CINETROVE_SHORTTEXT=" + f[1], "CINETROVE_DESCRIPTION=" + f[2], "CINETROVE_DURATION=" + f[3],
               "CINETROVE_START=1766430000", "CINETROVE_CHANNEL=Das Erste HD"};
    v.push_back(std::move(s));
  }
  return v;
}

struct Timing {
  std::vector<double> ms;
  size_t found = 0;
  double pct(double p) const { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; }
};

double time_one(const std::string &script, const Sample &s)
{
  auto t0 = std::chrono::steady_clock::now();
  run(script, s);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 5) {
    std::fprintf(stderr, "usage: lookup_bench SCRIPT FLOOR SAMPLES CONTEXT [ROUNDS]\n");
    return 1;
  }
  std::string script = argv[1], floor = argv[2];
  std::vector<Sample> plain = read_samples(argv[3]), context = read_samples(argv[4]);
  int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
  if (plain.empty() || context.size() != plain.size()) {
    std::fprintf(stderr, "lookup_bench: %s and %s must list the same titles\n", argv[3], argv[4]);
    return 1;
  }
  Timing t_floor, t_plain, t_context;
  for (size_t i = 0; i < plain.size(); ++i) {
    t_plain.found += run(script, plain[i]) == 0;
    t_context.found += run(script, context[i]) == 0;
  }
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < plain.size(); ++i) {
      t_floor.ms.push_back(time_one(floor, plain[i]));
      t_plain.ms.push_back(time_one(script, plain[i]));
      t_context.ms.push_back(time_one(script, context[i]));
    }
  for (Timing *t : {&t_floor, &t_plain, &t_context})
    std::sort(t->ms.begin(), t->ms.end());
  double base = t_floor.pct(0.5);
  std::printf("lookups: %zu titles x %d rounds; answered %zu title only, %zu with context\n", plain.size(), rounds,
              t_plain.found, t_context.found);
  std::printf("floor (engine replaced by /bin/true): median %.2f ms, p99 %.2f ms\n", base, t_floor.pct(0.99));
  for (auto [name, t] : {std::pair<const char *, Timing *>{"title only  ", &t_plain}, {"with context", &t_context}})
    std::printf("cinetrove.sh %s: median %.2f ms (%.2fx floor), p99 %.2f ms (%.2fx floor median), max %.2f ms\n",
                name, t->pct(0.5), t->pct(0.5) / base, t->pct(0.99), t->pct(0.99) / base, t->ms.back());
  return 0;
}
