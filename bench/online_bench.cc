// online_bench.cc: how long online::fetch takes for plot and poster, cold
// (empty cache, loopback server) and warm (answered from the cache).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "config.h"
#include "online.h"
#include "test_online_server.h"

using namespace cinetrove;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
  double median, p99, mean;
};

Stats stats(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double d : v)
    sum += d;
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], sum / double(v.size())};
}

void print(const char *provider, const char *what, const Stats &s, size_t n)
{
  std::printf("%-14s %-5s n=%-4zu median %8.3f ms   p99 %8.3f ms   mean %8.3f ms\n", provider, what, n,
              s.median, s.p99, s.mean);
}

} // namespace

int main(int argc, char **argv)
{
  int n = argc > 1 ? std::atoi(argv[1]) : 300;
  // A w342 poster is some 20 to 40 KB.
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(30000, 'j') + "\xFF\xD9";
  std::string base;
  test::StubServer srv([&](const test::StubRequest &r) {
    test::StubReply rep;
    if (r.target.rfind("/p/", 0) == 0 || r.target.rfind("/t/p/", 0) == 0) {
      rep.content_type = "image/jpeg";
      rep.body = jpeg;
    }
    else if (r.target.rfind("/3/find/", 0) == 0) {
      // No German text: the lookup has to ask again in English.
      bool de = r.target.find("de-DE") != std::string::npos;
      rep.body = std::string(R"({"movie_results":[{"id":1,"overview":")") + (de ? "" : "A long plot. A long plot.") +
                 R"(","poster_path":"/p.jpg"}],"tv_results":[]})";
    }
    else
      rep.body = R"({"Plot":"A long plot. A long plot.","Poster":")" + base + R"(/p/x.jpg","Response":"True"})";
    return rep;
  });
  base = srv.url();

  char tmpl[] = "/tmp/cinetrove-online-bench.XXXXXX";
  if (!mkdtemp(tmpl))
    return 1;
  std::string dir = tmpl;
  std::printf("online::fetch with poster against a loopback server, %d titles each\n", n);
  struct Run {
    const char *label, *provider, *lang;
  } runs[] = {{"OMDb", "omdb", "en"}, {"TMDB en", "tmdb", "en"}, {"TMDB de->en", "tmdb", "de"}};
  int failures = 0;
  for (const Run &run : runs) {
    Config cfg;
    cfg.set("provider", run.provider);
    cfg.set("language", run.lang);
    cfg.set("omdb_url", base);
    cfg.set("omdb_key", "benchkey");
    cfg.set("tmdb_url", base);
    cfg.set("tmdb_image_url", base + "/t/p/");
    cfg.set("tmdb_token", "benchtoken");
    cfg.set("cache_dir", dir + "/" + run.provider + run.lang);
    for (const char *what : {"cold", "warm"}) {
      std::vector<double> ms;
      for (int i = 0; i < n; ++i) {
        std::ostringstream err;
        std::string id = "tt" + std::to_string(1000000 + i);
        auto t0 = Clock::now();
        online::Extras x = online::fetch(cfg, id, true, err);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (x.plot.empty() || x.poster_jpeg.empty() || !err.str().empty()) {
          if (!failures++)
            std::cerr << "unexpected result for " << id << ": " << err.str();
        }
      }
      print(run.label, what, stats(ms), ms.size());
    }
  }
  std::printf("requests served: %d\n", srv.connections());
  std::system(("rm -rf '" + dir + "'").c_str());
  return failures ? 1 : 0;
}
