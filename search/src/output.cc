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
  fs::AtomicFile f(path, opt);
  f.write(data);
  // A rename over an existing file makes ext4 start writing the new one out
  // at once (auto_da_alloc): most of a millisecond that the viewer waits
  // for. With the old answer gone first the rename replaces nothing; a link
  // planted in between is replaced all the same.
  unlink(path.c_str());
  f.commit();
}

void remove(const std::string &path)
{
  unlink(path.c_str());
}

} // namespace cinetrove::output
