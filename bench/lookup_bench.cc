// lookup_bench.cc: whole-process time of the search script, as VDR sees it.
//
//   lookup_bench SCRIPT SAMPLES [ROUNDS]
//
// Runs `SCRIPT TITLE VDRPLUGIN_NOIMG` for every line of SAMPLES (one warm-up
// round, then ROUNDS timed rounds) and prints median, 99th percentile and
// maximum in milliseconds, and how many titles found an answer. The caller
// sets CINETROVE_CONF and CINETROVE_MOVIEDATA.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

int run(const std::string &script, const std::string &title)
{
  const char *argv[] = {script.c_str(), title.c_str(), "VDRPLUGIN_NOIMG", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  pid_t pid;
  int st = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char **>(argv), environ) == 0)
    waitpid(pid, &st, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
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
  std::ifstream in(argv[2]);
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
