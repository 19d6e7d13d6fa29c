// fuzz_query.cc: a lookup of any EPG title, with any EPG context, on the
// tests' small index. Input: title, NUL, short text, NUL, description.
#include "context.h"
#include "fixture.h"
#include "fuzz.h"
#include "query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace cinetrove;
  static query::Index index(fixture::standard_index());
  std::vector<std::string> in = fuzz::parts(fuzz::bytes(data, size), 3);
  context::Event e;
  e.shorttext = in[1];
  e.description = in[2];
  e.duration = 5400;
  std::optional<query::Match> m = index.find(in[0], context::read(e));
  if (m)
    index.details(m->best.id);
  return 0;
}
