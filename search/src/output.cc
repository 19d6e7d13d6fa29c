// output.cc: atomic, link-safe output files.
#include "output.h"

#include "fsutil.h"

#include <unistd.h>

namespace cinetrove::output {

void write_atomic(const std::string &path, std::string_view data)
{
  fs::AtomicOptions opt;
  // A crashed tool may leave an empty folder at PATH; it must not block
  // every answer from then on.
  opt.replace_empty_dir = true;
  fs::write_atomic(path, data, opt);
}

void remove(const std::string &path)
{
  unlink(path.c_str());
}

} // namespace cinetrove::output
