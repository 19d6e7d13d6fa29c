// fuzz_context.cc: the EPG's short text and description as any broadcaster
// may send them. Input: short text, NUL, description, NUL, duration in
// seconds, NUL, a name to look for.
#include "context.h"
#include "fuzz.h"
#include "normalize.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace cinetrove;
  std::vector<std::string> in = fuzz::parts(fuzz::bytes(data, size), 4);
  context::Event e;
  e.shorttext = in[0];
  e.description = in[1];
  e.duration = std::strtol(in[2].c_str(), nullptr, 10);
  context::Hints h = context::read(e);
  h.mentions(norm::key(in[3]));
  h.empty();
  return 0;
}
