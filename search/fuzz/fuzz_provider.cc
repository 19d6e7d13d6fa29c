// fuzz_provider.cc: what OMDb and TMDB may answer. Input: one byte for the
// service and the HTTP status, then the body.
#include "fuzz.h"
#include "online_provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace cinetrove;
  if (size == 0)
    return 0;
  static const long statuses[] = {200, 200, 200, 401, 404, 429, 500, 0};
  http::Response r;
  r.status = statuses[(data[0] >> 1) & 7];
  r.body = std::string(fuzz::bytes(data + 1, size - 1));
  online::Answer a = data[0] & 1 ? online::read_tmdb_find(r) : online::read_omdb(r);
  // Only a found answer carries a plot or a poster.
  if (a.outcome != online::Answer::found && (!a.plot.empty() || !a.poster_url.empty()))
    __builtin_trap();
  return 0;
}
