// main.cc: the command line of cinetrove-imdb.
//
// Built twice: cinetrove-imdb with everything, and (CINETROVE_LEAN)
// cinetrove-lookup, which the search script runs. libcurl and the TLS
// libraries it drags in take about 4 ms to load, more than a whole lookup,
// so the lean build leaves them out: it answers plot and poster from the
// online cache, and hands over to cinetrove-imdb only for the other
// commands and for a lookup the cache cannot settle. Everything that
// differs between the two builds is in the one #ifdef region below.
#include "check.h"
#include "choices.h"
#include "config.h"
#include "importer.h"
#include "lookup.h"
#include "online.h"
#include "query.h"
#ifndef CINETROVE_LEAN
#include "owner.h"
#include "update.h"
#endif

#include <getopt.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifndef CINETROVE_VERSION
#define CINETROVE_VERSION "unknown"
#endif

namespace {

using cinetrove::Settings;

// Long options without a letter.
enum : int { kShortText = 1000, kDescription, kDuration, kStart, kChannel };

const char kOptionsHelp[] =
  "options:\n"
  "  -c, --config FILE     settings (default $CINETROVE_CONF or /etc/vdr/cinetrove-search.conf)\n"
  "  -d, --db FILE         the index (default: setting `database`)\n"
  "  -l, --lang de|en      label language (default: setting `language`, else LANG)\n"
  "  -q, --quiet           import and update: errors only\n"
  "      --out FILE, --img FILE, --proc DIR\n"
  "                        script only: other places for /tmp/moviedata, /tmp/img.jpg, /proc\n"
  "      --shorttext TEXT, --description TEXT, --duration SECONDS, --start UNIXTIME, --channel NAME\n"
  "                        lookup and script: what the EPG tells besides the title (default:\n"
  "                        $CINETROVE_SHORTTEXT, _DESCRIPTION, _DURATION, _START, _CHANNEL)\n"
  "  -h, --help            this text; COMMAND --help: that command's\n"
  "      --version         the program's version\n";

// Set for the full engine when the lean program hands over to it.
const char kNotedVar[] = "CINETROVE_SETTINGS_NOTED";

// What a command gets: the settings, read once, and its arguments.
struct Run {
  Settings cfg;
  cinetrove::LoadedSettings loaded;  // where cfg came from, and its problems
  std::vector<std::string> args;  // after the command's name
  cinetrove::lookup::Paths paths;
  cinetrove::context::Event event;  // lookup and script: what the EPG tells besides the title
  char doc;                       // settings: 'S' sample file, 'M' manual page
  char **argv;                    // the whole command line, for a hand-over
  bool quiet, full;               // import and update: --quiet; update: --full
};

const char *env_or(const char *name, const char *fallback)
{
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

// ---- The difference between the lean and the full program ----------------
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
  setenv(kNotedVar, "1", 1);
  execvp(argv[0], argv);
  std::cerr << "cinetrove-lookup: cannot run " << full << "\n";
  _exit(1);
}

// On a cache miss the full engine starts over with the same arguments.
// lookup::run asks the cache before it writes anything, and a failure the
// cache remembers counts as settled, so it costs no hand-over.
cinetrove::lookup::Online online_extras(char **argv)
{
  cinetrove::lookup::Online extras;
  extras.cached = [argv](const Settings &c, const std::string &id, bool wp, std::ostream &err) {
    std::optional<cinetrove::online::Extras> x = cinetrove::online::cached(c, id, wp, err);
    if (!x)
      hand_over(argv);
    return x;
  };
  return extras;
}

int cmd_full_only(const Run &r)
{
  hand_over(r.argv);
}

const char kProgram[] = "cinetrove-lookup";

// A lookup is one short run on one thread that reads a few dozen pages:
// SQLite's mutexes, its memory statistics and the page cache it would set
// aside at once cost more than they give it (a tenth of the lookup's
// instructions, 14 of its 150 page faults).
void setup_sqlite()
{
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

// The lean program runs lookups itself and hands everything else over.
constexpr auto cmd_import = cmd_full_only;
constexpr auto cmd_update = cmd_full_only;
constexpr auto cmd_check = cmd_full_only;
#else
const char kProgram[] = "cinetrove-imdb";

// The full engine's runs are long or wait for the network: SQLite's
// defaults stand.
void setup_sqlite() {}

volatile std::sig_atomic_t cancelled = 0;

void on_signal(int)
{
  cancelled = 1;
}

cinetrove::lookup::Online online_extras(char **)
{
  return {cinetrove::online::cached, cinetrove::online::fetch};
}

// A long job stops cleanly on a signal: the old index stays in place. It
// shows its progress live on a terminal, as start and end lines in the
// journal, or (--quiet) not at all.
cinetrove::index::ImportOptions import_options(const Run &r, cinetrove::progress::Reporter &report)
{
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaction(s, &sa, nullptr);
  cinetrove::index::ImportOptions opt;
  opt.report = r.quiet ? nullptr : &report;
  opt.cancel = &cancelled;
  return opt;
}

// Run as root, an import or update becomes the index's owner before it
// opens anything, so the nightly timer can replace all it leaves; what that
// user still cannot replace stops the run with the command that fixes it.
void become_index_owner(const Settings &cfg, bool datasets)
{
  namespace owner = cinetrove::owner;
  owner::drop_to_index_owner(cfg);
  std::vector<std::string> problems = owner::update_problems(cfg, owner::runner(cfg), datasets);
  if (problems.empty())
    return;
  std::string more = problems.size() == 1 ? ""
                                          : " (and " + std::to_string(problems.size() - 1) +
                                                " more: see `cinetrove-imdb check`)";
  throw std::runtime_error(problems.front() + more);
}

cinetrove::progress::Mode progress_mode(const Run &r)
{
  using cinetrove::progress::Mode;
  return r.quiet ? Mode::Quiet : isatty(STDERR_FILENO) ? Mode::Live : Mode::Log;
}

int cmd_import(const Run &r)
{
  become_index_owner(r.cfg, false);
  cinetrove::progress::Reporter report(std::cerr, progress_mode(r));
  auto st = cinetrove::index::import(r.args[0], r.cfg.database, std::cerr, import_options(r, report));
  report.line(r.cfg.database + ": " + std::to_string(st.titles) + " titles, " + std::to_string(st.episodes) +
              " episodes, " + std::to_string(st.keys) + " keys, " + std::to_string(st.cast) + " cast entries, " +
              std::to_string(st.names) + " names (data of " + st.dataset_date + ")");
  return 0;
}

int cmd_update(const Run &r)
{
  become_index_owner(r.cfg, true);
  cinetrove::progress::Reporter report(std::cerr, progress_mode(r));
  cinetrove::update::Options opt;
  opt.full = r.full;
  opt.import = import_options(r, report);
  cinetrove::update::run(r.cfg, std::cerr, opt);
  return 0;
}

int cmd_check(const Run &r)
{
  return cinetrove::check::run(r.loaded, std::cout) == 0 ? 0 : 1;
}
#endif
// ---------------------------------------------------------------------------

int cmd_lookup(const Run &r)
{
  auto res = cinetrove::lookup::run(r.cfg, {r.args[0], r.event}, false, std::cerr, online_extras(r.argv));
  if (res.status != cinetrove::lookup::Status::Found && res.status != cinetrove::lookup::Status::Declined)
    return 1;
  std::cout << res.text;
  return 0;
}

int cmd_script(const Run &r)
{
  return cinetrove::lookup::script(r.cfg, r.args[0], r.args[1], r.event, r.paths, std::cerr, online_extras(r.argv));
}

// Each choice in its written form, with the title it answers with where
// the index knows it.
int cmd_choices(const Run &r)
{
  std::vector<cinetrove::overrides::Line> lines = cinetrove::choices::load(r.cfg.choices, std::cerr);
  std::optional<cinetrove::query::Index> idx;
  try {
    idx.emplace(r.cfg.database);
  }
  catch (const std::exception &) {
    // Without an index the lines alone are listed.
  }
  for (const auto &l : lines) {
    std::cout << cinetrove::overrides::format_line(l.subject, l.id);
    if (std::optional<cinetrove::query::Details> d = idx && l.id ? idx->brief(l.id) : std::nullopt)
      std::cout << "    # " << d->title << (d->y1 ? " (" + std::to_string(d->y1) + ")" : "");
    std::cout << "\n";
  }
  return 0;
}

int cmd_forget(const Run &r)
{
  size_t n = cinetrove::choices::forget(r.cfg.choices, r.args[0]);
  if (!n) {
    std::cerr << "cinetrove-imdb: no choice for " << r.args[0] << " in " << r.cfg.choices << "\n";
    return 1;
  }
  std::cout << "forgot " << n << (n == 1 ? " choice" : " choices") << " for " << r.args[0] << "\n";
  return 0;
}

struct Command {
  const char *name;
  const char *args;     // as the usage shows them
  size_t nargs;
  const char *summary;  // one line in the usage
  const char *help;     // more for COMMAND --help; nullptr: a hidden command
  int (*run)(const Run &);
};

// The hidden `settings` command makes the sample file and the manual page.
int cmd_settings(const Run &r)
{
  if (r.doc == 'S')
    cinetrove::write_sample(std::cout);
  else
    cinetrove::write_man_page(std::cout);
  return 0;
}

const Command kCommands[] = {
  {"lookup", "TITLE", 1, "print the answer for TITLE (exit 1: nothing found)",
   "Prints the answer the plugin would show for the EPG title TITLE.\n"
   "Exit status: 0 found (or \"not in IMDb\" by the viewer's choice), 1 nothing matched well\n"
   "enough (or no index).\n",
   cmd_lookup},
  {"import", "DIR", 1, "build the index from the dataset files in DIR",
   "Builds the index (setting `database`, or --db) from IMDb's dataset files in DIR.\n"
   "The old index stays in place until the new one is complete.\n",
   cmd_import},
  {"update", "", 0, "fetch what changed (--full: check every file) and update the index",
   "Asks `dataset_url` for the ratings every time and for the other dataset files\n"
   "every `full_every_days` days (all of them now with --full), downloads only what\n"
   "changed into `dataset_dir`, checks each download, and then rebuilds the index,\n"
   "refreshes its ratings or keeps it. A failure changes nothing and ends with one\n"
   "line naming the file, the URL and the reason (exit status 1). An index that is\n"
   "of an older version or damaged is rebuilt from the files at hand.\n"
   "Run it as the user VDR runs as:\n"
   "  runuser -u vdr -- cinetrove-imdb update\n",
   cmd_update},
  {"check", "", 0, "report what keeps lookups or the nightly update from working",
   "Reads the settings and reports each problem on one line: unknown keys, values out of range,\n"
   "a provider without its key, missing or unwritable folders, a missing, damaged or old index,\n"
   "files the update (run as the index folder's owner) cannot replace, an ignored old settings\n"
   "file, a disabled timer. Exit status: 0 nothing wrong, 1 problems found.\n",
   cmd_check},
  {"script", "TITLE KEYWORD", 2, "what cinetrove.sh runs: write /tmp/moviedata",
   "What cinetrove.sh runs for the plugin: writes the answer for TITLE to /tmp/moviedata\n"
   "(and a poster to /tmp/img.jpg) within the `timeout` setting. KEYWORD is one of\n"
   "VDRPLUGIN, VDRPLUGIN_NOIMG, VDRPLUGIN_LIVE, VDRPLUGIN_LIVE_NOIMG.\n"
   "Exit status: 0 answer written, 1 nothing found, 2 MPlayer plays and its answer is written.\n",
   cmd_script},
  {"choices", "", 0, "list the choices made with the remote's digit keys",
   "Lists the choices made with the remote's digit keys on the plugin's page (setting\n"
   "`choices`), one a line in the form the file and the overrides file take.\n",
   cmd_choices},
  {"forget", "TITLE", 1, "drop the choices for TITLE",
   "Drops every choice for the EPG title TITLE, whatever its year or short text, so the\n"
   "page answers from the overrides and the matching again. Exit status 1: there was none.\n",
   cmd_forget},
  {"settings", "--sample|--man", 0, nullptr, nullptr, cmd_settings},
};

const Command *find_command(const std::string &name)
{
  for (const Command &c : kCommands)
    if (name == c.name)
      return &c;
  return nullptr;
}

void usage(std::ostream &out)
{
  out << "usage: cinetrove-imdb [OPTIONS] COMMAND [ARGS]\n";
  for (const Command &c : kCommands)
    if (c.help) {
      std::string head = std::string(c.name) + (*c.args ? " " : "") + c.args;
      out << "  " << head << std::string(head.size() < 22 ? 22 - head.size() : 1, ' ') << c.summary << "\n";
    }
  out << kOptionsHelp;
}

void command_usage(const Command &c, std::ostream &out)
{
  out << "usage: cinetrove-imdb [OPTIONS] " << c.name << (*c.args ? " " : "") << c.args << "\n"
      << (c.help ? c.help : "") << kOptionsHelp;
}

struct Parsed {
  std::string config, db, lang;
  cinetrove::lookup::Paths paths;
  cinetrove::context::Event event;
  bool help = false, version = false, quiet = false, full = false;
  char doc = 0;  // settings: 'S' sample, 'M' manual page
  std::vector<std::string> words;
  bool ok = true;
};

Parsed parse(int argc, char **argv)
{
  Parsed p;
  // Tests move the shared /tmp files and /proc out of the way this way too.
  p.paths.moviedata = env_or("CINETROVE_MOVIEDATA", "/tmp/moviedata");
  p.paths.image = env_or("CINETROVE_IMG", "/tmp/img.jpg");
  p.paths.proc = env_or("CINETROVE_PROC", "/proc");
  // The plugin passes the programme's context in the environment; the
  // options are for use by hand and win over it.
  p.event = cinetrove::context::Event::from_env();
  static const option kOptions[] = {
    {"config", required_argument, nullptr, 'c'}, {"db", required_argument, nullptr, 'd'},
    {"lang", required_argument, nullptr, 'l'},   {"out", required_argument, nullptr, 'o'},
    {"img", required_argument, nullptr, 'i'},    {"proc", required_argument, nullptr, 'p'},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {"sample", no_argument, nullptr, 'S'},       {"man", no_argument, nullptr, 'M'},
    {"shorttext", required_argument, nullptr, kShortText}, {"description", required_argument, nullptr, kDescription},
    {"duration", required_argument, nullptr, kDuration},   {"start", required_argument, nullptr, kStart},
    {"channel", required_argument, nullptr, kChannel},     {"quiet", no_argument, nullptr, 'q'},
    {"full", no_argument, nullptr, 'F'},                   {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "c:d:l:hq", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'c': p.config = optarg; break;
      case 'd': p.db = optarg; break;
      case 'l': p.lang = optarg; break;
      case 'o': p.paths.moviedata = optarg; break;
      case 'i': p.paths.image = optarg; break;
      case 'p': p.paths.proc = optarg; break;
      case 'h': p.help = true; break;
      case 'V': p.version = true; break;
      case 'q': p.quiet = true; break;
      case 'F': p.full = true; break;
      case 'S':
      case 'M': p.doc = char(c); break;
      case kShortText: p.event.shorttext = optarg; break;
      case kDescription: p.event.description = optarg; break;
      case kDuration: p.event.duration = std::max(0L, std::strtol(optarg, nullptr, 10)); break;
      case kStart: p.event.start = std::max(0L, std::strtol(optarg, nullptr, 10)); break;
      case kChannel: p.event.channel = optarg; break;
      default: p.ok = false; break;
    }
  }
  p.words.assign(argv + optind, argv + argc);
  return p;
}

// The settings for a command, read once; but for `check`, which lists them
// all, one line on stderr about their problems.
cinetrove::LoadedSettings settings_for(const Parsed &p, bool noted)
{
  cinetrove::LoadedSettings loaded = cinetrove::load_settings(cinetrove::locate_settings(p.config));
  Settings &cfg = loaded.settings;
  if (!p.db.empty())
    cfg.set("database", p.db);
  if (!p.lang.empty())
    if (std::string bad = cfg.set("language", p.lang); !bad.empty())
      throw std::runtime_error("--lang: " + bad);
  // A lookup handed over from the lean program has said it already.
  if (!noted && !std::getenv(kNotedVar))
    if (std::string line = cinetrove::problems_line(loaded.problems); !line.empty())
      std::cerr << line << "\n";
  return loaded;
}

} // namespace

int main(int argc, char **argv)
{
  setup_sqlite();
  Parsed p = parse(argc, argv);
  if (!p.ok) {
    usage(std::cerr);
    return 1;
  }
  if (p.version) {
    std::cout << kProgram << " " << CINETROVE_VERSION << "\n";
    return 0;
  }
  if (p.words.empty()) {
    usage(p.help ? std::cout : std::cerr);
    return p.help ? 0 : 1;
  }
  const Command *cmd = find_command(p.words[0]);
  if (!cmd) {
    std::cerr << "cinetrove-imdb: unknown command " << p.words[0] << "\n";
    usage(std::cerr);
    return 1;
  }
  if (p.help) {
    command_usage(*cmd, std::cout);
    return 0;
  }
  Run r{Settings(), {}, std::vector<std::string>(p.words.begin() + 1, p.words.end()), p.paths, p.event, p.doc, argv,
        p.quiet, p.full};
  if (r.args.size() != cmd->nargs || (cmd->run == cmd_settings && !p.doc)) {
    std::cerr << "cinetrove-imdb: " << cmd->name << " takes " << (*cmd->args ? cmd->args : "no arguments") << "\n";
    command_usage(*cmd, std::cerr);
    return 1;
  }
  try {
    if (cmd->run != cmd_settings) {
      r.loaded = settings_for(p, cmd->run == cmd_check);
      r.cfg = r.loaded.settings;
    }
    return cmd->run(r);
  }
  catch (const std::exception &e) {
    std::cerr << "cinetrove-imdb: " << e.what() << "\n";
    return 1;
  }
}
