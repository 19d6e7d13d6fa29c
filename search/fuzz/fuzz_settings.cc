// fuzz_settings.cc: the settings file's reader and the checks between
// settings, on any text.
#include "config.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  cinetrove::Settings s;
  for (const cinetrove::Problem &p : cinetrove::parse_settings(fuzz::bytes(data, size), "fuzz.conf", s))
    p.str();
  for (const cinetrove::Problem &p : cinetrove::cross_check(s, "fuzz.conf"))
    p.str();
  return 0;
}
