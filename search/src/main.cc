// main.cc: the command line of cinetrove-imdb.
//
// Built twice: cinetrove-imdb with everything, and (CINETROVE_LEAN)
// cinetrove-lookup, which the search script runs. libcurl and the TLS
// libraries it drags in take about 4 ms to load, more than a whole lookup,
// so the lean build leaves them out: it answers plot and poster from the
// online cache, and hands over to cinetrove-imdb only for the other
// commands and for a lookup the cache cannot settle.
#include "config.h"
#include "importer.h"
#include "lookup.h"
#include "online.h"
#ifndef CINETROVE_LEAN
#include "update.h"
#endif

#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

const char kUsage[] =
  "usage: cinetrove-imdb [OPTIONS] COMMAND\n"
  "  lookup TITLE          print the answer for TITLE (exit 1: nothing found)\n"
  "  import DIR            build the index from the dataset files in DIR\n"
  "  update [--full]       fetch what changed (the ratings daily, all files weekly\n"
  "                        or with --full) and bring the index up to date\n"
  "  script TITLE KEYWORD  what cinetrove.sh runs: write /tmp/moviedata\n"
  "options:\n"
  "  -c, --config FILE     settings (default $CINETROVE_CONF or /etc/vdr/cinetrove.conf)\n"
  "  -d, --db FILE         the index (default: setting `database`)\n"
  "  -l, --lang de|en      label language (default: setting `language`, else LANG)\n"
  "  -q, --quiet           import and update: print errors only\n"
  "      --out FILE, --img FILE, --proc DIR\n"
  "                        script only: other places for /tmp/moviedata, /tmp/img.jpg, /proc\n";

#ifndef CINETROVE_LEAN
volatile std::sig_atomic_t cancelled = 0;

void on_signal(int)
{
  cancelled = 1;
}
#endif

const char *env_or(const char *name, const char *fallback)
{
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

#ifdef CINETROVE_LEAN
// Runs the full engine with the same arguments: beside this program, else
// from the search path.
[[noreturn]] void hand_over(char **argv)
{
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string full = "cinetrove-imdb";
  if (n > 0) {
    std::string dir(self, size_t(n));
    dir.erase(dir.rfind('/') + 1);
    if (access((dir + full).c_str(), X_OK) == 0)
      full = dir + full;
  }
  argv[0] = const_cast<char *>(full.c_str());
  execvp(argv[0], argv);
  std::cerr << "cinetrove-lookup: cannot run " << full << "\n";
  _exit(1);
}
#endif

} // namespace

int main(int argc, char **argv)
{
  std::string config_path, db, lang;
  [[maybe_unused]] bool quiet = false, full = false;
  cinetrove::lookup::Paths paths;
  // Tests move the shared /tmp files and /proc out of the way this way too.
  paths.moviedata = env_or("CINETROVE_MOVIEDATA", "/tmp/moviedata");
  paths.image = env_or("CINETROVE_IMG", "/tmp/img.jpg");
  paths.proc = env_or("CINETROVE_PROC", "/proc");
  static const option kOptions[] = {
    {"config", required_argument, nullptr, 'c'}, {"db", required_argument, nullptr, 'd'},
    {"lang", required_argument, nullptr, 'l'},   {"out", required_argument, nullptr, 'o'},
    {"img", required_argument, nullptr, 'i'},    {"proc", required_argument, nullptr, 'p'},
    {"help", no_argument, nullptr, 'h'},         {"quiet", no_argument, nullptr, 'q'},
    {"full", no_argument, nullptr, 'F'},         {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "c:d:l:hq", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'c': config_path = optarg; break;
      case 'd': db = optarg; break;
      case 'l': lang = optarg; break;
      case 'o': paths.moviedata = optarg; break;
      case 'i': paths.image = optarg; break;
      case 'p': paths.proc = optarg; break;
      case 'h': std::cout << kUsage; return 0;
      case 'q': quiet = true; break;
      case 'F': full = true; break;
      default: std::cerr << kUsage; return 1;
    }
  }
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 1;
  }
  const std::string cmd = args[0];
  try {
    cinetrove::Config cfg = cinetrove::Config::load(config_path.empty() ? cinetrove::Config::default_path() : config_path);
    if (!db.empty())
      cfg.set("database", db);
    if (!lang.empty())
      cfg.set("language", lang);

    cinetrove::lookup::Online extras;
#ifdef CINETROVE_LEAN
    if (cmd != "script" && cmd != "lookup")
      hand_over(argv);
    // On a cache miss the full engine starts over with the same arguments.
    // lookup::run asks the cache before it writes anything, and a failure
    // the cache remembers counts as settled, so it costs no hand-over.
    extras.cached = [argv](const cinetrove::Config &c, const std::string &id, bool wp, std::ostream &err) {
      std::optional<cinetrove::online::Extras> x = cinetrove::online::cached(c, id, wp, err);
      if (!x)
        hand_over(argv);
      return x;
    };
#else
    extras.cached = cinetrove::online::cached;
    extras.fetch = cinetrove::online::fetch;
#endif
    if (cmd == "script" && args.size() == 3)
      return cinetrove::lookup::script(cfg, args[1], args[2], paths, std::cerr, extras);
    if (cmd == "lookup" && args.size() == 2) {
      auto r = cinetrove::lookup::run(cfg, args[1], false, std::cerr, extras);
      if (r.status != cinetrove::lookup::Status::Found)
        return 1;
      std::cout << r.text;
      return 0;
    }
#ifndef CINETROVE_LEAN
    if ((cmd == "import" && args.size() == 2) || (cmd == "update" && args.size() == 1)) {
      struct sigaction sa = {};
      sa.sa_handler = on_signal;
      for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
      using cinetrove::progress::Mode;
      cinetrove::progress::Reporter report(std::cerr, quiet ? Mode::Quiet : isatty(STDERR_FILENO) ? Mode::Live : Mode::Log);
      cinetrove::index::ImportOptions opt;
      opt.report = quiet ? nullptr : &report;
      opt.cancel = &cancelled;
      if (cmd == "update") {
        cinetrove::update::Options uopt;
        uopt.full = full;
        uopt.import = opt;
        cinetrove::update::run(cfg, std::cerr, uopt);
        return 0;
      }
      auto st = cinetrove::index::import(args[1], cfg.get("database"), std::cerr, opt);
      report.line(cfg.get("database") + ": " + std::to_string(st.titles) + " titles, " + std::to_string(st.keys) +
                  " keys, " + std::to_string(st.cast) + " cast entries, " + std::to_string(st.names) +
                  " names (data of " + st.dataset_date + ")");
      return 0;
    }
#endif
  }
  catch (const std::exception &e) {
    std::cerr << "cinetrove-imdb: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 1;
}
