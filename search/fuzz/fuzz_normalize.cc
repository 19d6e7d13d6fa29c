// fuzz_normalize.cc: title folding on any bytes, valid UTF-8 or not.
#include "fuzz.h"
#include "normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace cinetrove::norm;
  std::string_view in = fuzz::bytes(data, size);
  std::string k = key(in);
  key(in, Umlaut::Spell);
  words(k);
  keys(in);
  strip_decorations(in);
  codepoints(in);
  shown_text(in);
  // A key is its own key: the index and the lookup fold alike.
  if (key(k) != k)
    __builtin_trap();
  return 0;
}
