// lookup_bench.cc: whole-process time of the search script, as VDR sees it.
//
//   lookup_bench SCRIPT SAMPLES [ROUNDS]
//
// Runs `SCRIPT TITLE VDRPLUGIN_NOIMG` for every line of SAMPLES (one warm-up
// round, then ROUNDS timed rounds) and prints median, 99th percentile and
// maximum in milliseconds, and how many titles found an answer. The caller
// sets CINETROVE_CONF and CINETROVE_MOVIEDATA.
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

int run(const std::string &script, const std::string &title)
{
  testsupport::ProcessOptions o;
  o.discardOut = o.discardErr = true;
  return testsupport::Run({script, title, "VDRPLUGIN_NOIMG"}, o).status;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: lookup_bench SCRIPT SAMPLES [ROUNDS]\n");
    return 1;
  }
  std::string script = argv[1];
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  std::vector<std::string> titles;
  std::istringstream in(testsupport::ReadFile(argv[2]));
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      titles.push_back(l);
  size_t found = 0;
  for (const auto &t : titles)
    found += run(script, t) == 0;
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r)
    for (const auto &t : titles) {
      auto t0 = std::chrono::steady_clock::now();
      run(script, t);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
  std::printf("lookups: %zu titles x %d rounds, %zu titles answered\n", titles.size(), rounds, found);
  std::printf("cinetrove.sh whole process: median %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99),
              ms.back());
  return 0;
}
