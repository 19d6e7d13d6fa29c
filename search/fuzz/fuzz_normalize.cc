// fuzz_normalize.cc: title folding on any bytes, valid UTF-8 or not.
#include "fuzz.h"
#include "normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace cinetrove::norm;
  std::string_view in = fuzz::bytes(data, size);
  words(key(in));
  key(in, Umlaut::Spell);
  keys(in);
  strip_decorations(in);
  codepoints(in);
  shown_text(in);
  return 0;
}
