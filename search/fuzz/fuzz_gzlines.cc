// fuzz_gzlines.cc: the dataset files' line reader on any file: the input
// compressed (the line logic), or as it is (a damaged or foreign file).
#include "fuzz.h"
#include "gzlines.h"
#include "tsv.h"

#include <zlib.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  std::string path = fuzz::scratch() / "in.tsv.gz";
  std::string_view rest = fuzz::bytes(data + 1, size - 1);
  if (data[0] & 1) {
    gzFile gz = gzopen(path.c_str(), "wb1");
    if (!gz)
      return 0;
    gzwrite(gz, rest.data(), unsigned(rest.size()));
    gzclose(gz);
  }
  else
    testsupport::WriteFile(path, std::string(rest));
  try {
    cinetrove::tsv::GzLines lines(path);
    std::string_view line, fields[9];
    while (lines.next(line)) {
      cinetrove::tsv::split(line, fields, 9);
      cinetrove::tsv::parse_id(fields[0], 't', 't');
      cinetrove::tsv::parse_int(line);
    }
  }
  catch (const std::runtime_error &) {
    // a refused or damaged file is an answer
  }
  return 0;
}
