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
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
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

std::string quote(const std::string &s)
{
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool write_file(const std::string &path, const std::string &text)
{
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f)
    return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// One film in IMDb's layout, imported into DB: enough for cinetrove.sh to
// find "The Matrix".
bool make_index(const std::string &engine, const std::string &dir, const std::string &db)
{
  try {
    cinetrove::test::write_one_film_dataset(dir);
  }
  catch (const std::exception &) {
    return false;
  }
  return std::system((quote(engine) + " import --db " + quote(db) + " " + quote(dir) + " >/dev/null").c_str()) == 0;
}

// Wall time of one whole `cinetrove.sh TITLE VDRPLUGIN`, as the plugin runs it.
double run_script(const std::string &script, const std::vector<std::string> &env, int *status)
{
  std::vector<std::string> args = {"/bin/sh", script, "The Matrix", "VDRPLUGIN"};
  std::vector<char *> av, ev;
  for (auto &a : args)
    av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  for (auto &e : env)
    ev.push_back(const_cast<char *>(e.c_str()));
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  int st = -1;
  if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0)
    waitpid(pid, &st, 0);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&fa);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return ms;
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

  // The whole lookup as the plugin sees it: shell, engine, index, online
  // extras, answer and picture written. The answer goes to files of our
  // own, but the lock is held all the same, as every lookup run does.
  if (!top.empty()) {
    int lock = open("/tmp/cinetrove-lookup.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
      std::perror("/tmp/cinetrove-lookup.lock");
      return 1;
    }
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
      write_file(conf, "database = " + db + "\nlanguage = en\nprovider = " + m.provider + "\ntmdb_url = " + m.url +
                       "\ntmdb_image_url = " + m.url + "/t/p/\ntmdb_token = benchtoken\ncache_dir = " + cache + "\n" +
                       m.extra);
      std::vector<std::string> env = {"PATH=" + top + "/search:/usr/bin:/bin", "CINETROVE_CONF=" + conf,
                                      "CINETROVE_MOVIEDATA=" + dir + "/moviedata", "CINETROVE_IMG=" + dir + "/img.jpg",
                                      "LANG=C.UTF-8"};
      std::system(("rm -rf " + quote(cache)).c_str());
      int status = 0;
      if (!m.cold)
        run_script(top + "/search/cinetrove.sh", env, &status);  // fills the cache
      std::vector<double> ms;
      for (int i = 0; i < runs; ++i) {
        if (m.cold)
          std::system(("rm -rf " + quote(cache)).c_str());
        ms.push_back(run_script(top + "/search/cinetrove.sh", env, &status));
        if (status != 0 && !failures++)
          std::cerr << "cinetrove.sh ended with status " << status << "\n";
      }
      print(m.label, m.provider == std::string("none") ? "-" : m.cold ? "cold" : "warm", stats(ms), ms.size());
    }
    std::printf("requests to the silent service: %d (1: only the first run asked)\n", silent.connections());
    close(lock);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return failures ? 1 : 0;
}
