// mix.h: the benchmarks' one hash (SplitMix64's finaliser). What gen invents
// and what accuracy draws are functions of an ID through it, so a run is
// the same on every machine.
#ifndef CINETROVE_BENCH_MIX_H
#define CINETROVE_BENCH_MIX_H

#include <cstdint>

inline uint64_t mix(uint64_t x)
{
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

#endif
