// vdr_bench.cc: the plugin's cost inside a headless vdr
//
// Runs colour-key lookups against the real cinetrove.sh and the engine's
// invented dataset, and prints the time from key press to redrawn page
// (median and 99th percentile, SVDRP round trips included) and vdr's
// resident memory as the lookups add up.
//
// Usage: bench/out/vdr_bench [LOOKUPS]   (default 500; run through bench/vdr)

#include "../tests/e2e/harness.h"
#include "../tests/search/fixture.h"
#include "lock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace e2e;

namespace {

long RssKiB(pid_t pid)
{
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string key;
  long value = -1;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      break;
    }
    in.ignore(1 << 12, '\n');
  }
  return value;
}

double Percentile(std::vector<double> v, double p)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * v.size()))];
}

} // namespace

int main(int argc, char **argv)
{
  int lookups = argc > 1 ? atoi(argv[1]) : 500;
  testsupport::LookupLock lock("vdr_bench");  // the lookups write the fixed /tmp paths
  VdrConfig cfg;
  cfg.startChannel = 5;
  cfg.logLevel = 2;
  Vdr vdr(cfg);
  WriteFile(vdr.Dir() + "/cinetrove.conf", "database = " + fixture::standard_index() + "\nlanguage = en\nprovider = none\n");
  vdr.UseRealScript(vdr.Dir() + "/cinetrove.conf");
  vdr.Start();
  vdr.PutEpg(5, PresentAndFollowing(5000, "Back to the Future", "The Godfather Part II"));
  vdr.SwitchChannel(5);
  vdr.OpenCinetrove();

  // Yellow and Green alternate between the present and the following event,
  // each press a fresh lookup.
  auto press = [&](int i) {
    auto t0 = std::chrono::steady_clock::now();
    vdr.Keys(i % 2 ? "Green" : "Yellow");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < 20; i++)
    press(i);
  long base = RssKiB(vdr.Pid());
  printf("vdr resident memory after 20 warm-up lookups: %ld KiB\n", base);
  std::vector<double> times;
  for (int i = 0; i < lookups; i++) {
    times.push_back(press(i));
    if ((i + 1) % 100 == 0)
      printf("after %4d more lookups: %ld KiB (%+ld KiB)\n", i + 1, RssKiB(vdr.Pid()), RssKiB(vdr.Pid()) - base);
  }
  printf("key press to redrawn page, %d lookups: median %.2f ms, 99th percentile %.2f ms\n", lookups,
         Percentile(times, 0.5), Percentile(times, 0.99));
  // Ok does nothing on the page: what the key's way through SVDRP and the
  // main loop costs without a lookup.
  std::vector<double> idle;
  for (int i = 0; i < 100; i++) {
    auto t0 = std::chrono::steady_clock::now();
    vdr.Keys("Ok");
    idle.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  printf("the same for Ok, which looks nothing up: median %.2f ms, 99th percentile %.2f ms\n",
         Percentile(idle, 0.5), Percentile(idle, 0.99));
  bool ok = vdr.Alive() && vdr.Stderr().find("invalid lock sequence") == std::string::npos;
  vdr.Stop();
  return ok ? 0 : 1;
}
