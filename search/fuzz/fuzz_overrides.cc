// fuzz_overrides.cc: the overrides file's reader. Input: the EPG title, a
// NUL, the file.
#include "fuzz.h"
#include "overrides.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<std::string> in = fuzz::parts(fuzz::bytes(data, size), 2);
  std::string path = fuzz::scratch() / "overrides";
  testsupport::WriteFile(path, in[1]);
  std::ostringstream err;
  cinetrove::overrides::find(path, in[0], err);
  return 0;
}
