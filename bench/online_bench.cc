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
#include <sys/stat.h>

#include "config.h"
#include "files.h"
#include "lock.h"
#include "online.h"
#include "process.h"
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

// One film in IMDb's layout, imported into DB: enough for cinetrove.sh to
// find "The Matrix".
bool make_index(const std::string &engine, const std::string &dir, const std::string &db)
{
  testsupport::ProcessOptions quiet;
  quiet.discardOut = true;
  try {
    cinetrove::test::write_one_film_dataset(dir);
    return testsupport::Run({engine, "import", "--db", db, dir}, quiet).status == 0;
  }
  catch (const std::exception &) {
    return false;
  }
}

// Wall time of one whole `cinetrove.sh TITLE VDRPLUGIN`, as the plugin runs it.
double run_script(const std::string &script, const std::vector<std::string> &env, int *status)
{
  testsupport::ProcessOptions o;
  o.cleanEnv = true;
  o.env = env;
  o.discardErr = true;
  auto t0 = Clock::now();
  *status = testsupport::Run({"/bin/sh", script, "The Matrix", "VDRPLUGIN"}, o).status;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
  int n = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string top = argc > 2 ? argv[2] : "";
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

  testsupport::TempDir work("cinetrove-online-bench");
  const std::string &dir = work.path();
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

  // The whole lookup as the plugin sees it: shell, engine, index, online
  // extras, answer and picture written. The answer goes to files of our
  // own, but the lock is held all the same, as every lookup run does.
  if (!top.empty()) {
    testsupport::LookupLock lock("online_bench");
    std::string db = dir + "/imdb.sqlite", data = dir + "/data";
    mkdir(data.c_str(), 0700);
    if (!make_index(top + "/search/cinetrove-imdb", data, db)) {
      std::fprintf(stderr, "cannot build the index with %s/search/cinetrove-imdb\n", top.c_str());
      return 1;
    }
    int runs = std::max(20, n / 3);
    std::printf("\nwhole cinetrove.sh lookup (with poster), %d runs each\n", runs);
    // "down": nothing listens, and the failure the first run remembers
    // must keep the later ones as fast as a warm cache.
    std::string down = "http://127.0.0.1:" + std::to_string(test::closed_port());
    // "silent": accepts and never answers, with an online budget above the
    // whole timeout; the first run must still remember the failure.
    test::StubServer silent([](const test::StubRequest &) {
      test::StubReply rep;
      rep.delay_ms = 60000;
      return rep;
    });
    std::string silent_url = silent.url();
    struct Mode {
      const char *label, *provider;
      bool cold;
      const std::string &url;
      const char *extra;
    } modes[] = {{"no provider", "none", false, base, ""}, {"TMDB", "tmdb", true, base, ""},
                 {"TMDB", "tmdb", false, base, ""}, {"TMDB down", "tmdb", false, down, ""},
                 {"TMDB silent", "tmdb", false, silent_url, "timeout = 1\nonline_timeout_ms = 5000\n"}};
    for (const Mode &m : modes) {
      std::string conf = dir + "/cinetrove.conf", cache = dir + "/script-cache";
      testsupport::WriteFile(conf, "database = " + db + "\nlanguage = en\nprovider = " + m.provider + "\ntmdb_url = " + m.url +
                       "\ntmdb_image_url = " + m.url + "/t/p/\ntmdb_token = benchtoken\ncache_dir = " + cache + "\n" +
                       m.extra);
      std::vector<std::string> env = {"PATH=" + top + "/search:/usr/bin:/bin", "CINETROVE_CONF=" + conf,
                                      "CINETROVE_MOVIEDATA=" + dir + "/moviedata", "CINETROVE_IMG=" + dir + "/img.jpg",
                                      "LANG=C.UTF-8"};
      testsupport::RemoveTree(cache);
      int status = 0;
      if (!m.cold)
        run_script(top + "/search/cinetrove.sh", env, &status);  // fills the cache
      std::vector<double> ms;
      for (int i = 0; i < runs; ++i) {
        if (m.cold)
          testsupport::RemoveTree(cache);
        ms.push_back(run_script(top + "/search/cinetrove.sh", env, &status));
        if (status != 0 && !failures++)
          std::cerr << "cinetrove.sh ended with status " << status << "\n";
      }
      print(m.label, m.provider == std::string("none") ? "-" : m.cold ? "cold" : "warm", stats(ms), ms.size());
    }
    std::printf("requests to the silent service: %d (1: only the first run asked)\n", silent.connections());
  }
  return failures ? 1 : 0;
}
