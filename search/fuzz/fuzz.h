// fuzz.h: what the fuzz targets share: a folder of their own for the files
// a parser reads, and the input cut into parts.
#ifndef CINETROVE_FUZZ_H
#define CINETROVE_FUZZ_H

#include "files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// A private folder for this process's files, removed at exit.
inline const testsupport::TempDir &scratch()
{
  static testsupport::TempDir dir("cinetrove-fuzz");
  return dir;
}

inline std::string_view bytes(const uint8_t *data, size_t size)
{
  return {reinterpret_cast<const char *>(data), size};
}

/// The input split at NUL bytes into at most N parts (the last keeps the
/// rest), so one input can give a parser several arguments.
inline std::vector<std::string> parts(std::string_view in, size_t n)
{
  std::vector<std::string> out;
  while (out.size() + 1 < n) {
    size_t nul = in.find('\0');
    if (nul == std::string_view::npos)
      break;
    out.emplace_back(in.substr(0, nul));
    in.remove_prefix(nul + 1);
  }
  out.emplace_back(in);
  out.resize(n);
  return out;
}

} // namespace fuzz

#endif
