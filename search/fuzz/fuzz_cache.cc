// fuzz_cache.cc: a cache record as it may lie on disk after a crash, an
// older version or a hand edit; a record that loads is stored and loads
// back the same.
#include "cache.h"
#include "fuzz.h"

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using cinetrove::online::Cache;
  using cinetrove::online::Entry;
  static std::string dir = [] {
    std::string d = fuzz::scratch() / "cache";
    mkdir(d.c_str(), 0700);
    return d;
  }();
  Cache cache(dir, 1 << 20);
  testsupport::WriteFile(dir + "/tt1.omdb.json", std::string(fuzz::bytes(data, size)));
  std::optional<Entry> e = cache.load("tt1.omdb");
  if (!e)
    return 0;
  cache.store("tt2.omdb", *e);
  std::optional<Entry> again = cache.load("tt2.omdb");
  if (!again || again->fetched != e->fetched || again->plot != e->plot || again->poster_url != e->poster_url ||
      again->failed != e->failed || again->reason != e->reason || again->poster_failed != e->poster_failed ||
      again->poster_reason != e->poster_reason)
    __builtin_trap();
  return 0;
}
