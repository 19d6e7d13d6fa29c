// gen.cc: writes an invented dataset in IMDb's file layout at the real row
// counts (or a fraction of them) for the import and lookup benchmark.
//
//   gen [--scale F] DIR
//
// Every property of a title is a function of its ID, so the six files are
// written by six threads that agree without sharing anything. Titles draw
// their words from a Zipf-distributed vocabulary: many one-word titles and
// a few words that thousands of titles share, as in the real data. Votes
// are heavy-tailed. Episodes belong to series, a few series holding most of
// them. DIR also gets samples.txt, EPG titles to look up, and
// samples-context.txt, the same titles with what an EPG tells besides
// (short text, description, slot), tab-separated.
#include "files.h"
#include "mix.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Real sizes, 2025-2026.
constexpr double kTitles = 12.3e6, kEpisodeShare = 0.75, kAkas = 55e6, kPrincipals = 98e6, kNames = 15e6;

// The state is the last hash, so a seed fixes the whole sequence. Adding, dropping or reordering a
// draw shifts the later draws from the same Rng, and with them the data derived from it.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(mix(seed)) {}
  uint64_t next() { return s = mix(s); }
  // Keeps the top 53 bits and divides by 2^53, so the result is an exact double in [0, 1) and 1.0
  // cannot occur.
  double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Scales the upper 32 bits into 0..n-1 by multiply and shift, without a division: with n = 10, a
  // draw at half the range gives 5. The product of two 32-bit values fits 64 bits. n = 0 yields 0.
  uint32_t below(uint32_t n) { return uint32_t((next() >> 32) * n >> 32); }
};

// Words in rank order with a cumulative distribution beside them, both built once in the
// constructor. Nothing changes afterwards, so the writer threads share one instance without a
// lock.
class Vocab {
public:
  Vocab()
  {
    // Common words first: they get the top Zipf ranks.
    const char *common[] = {"the", "der", "die", "das", "love", "night", "man", "of", "and", "in", "a", "la",
                            "home", "day", "life", "last", "girl", "world", "dead", "black", "king", "story",
                            "liebe", "nacht", "tod", "und", "im", "von", "zurück", "für", "über", "mädchen",
                            "könig", "brüder", "schön", "grün", "heiß", "straße", "blue", "red", "time", "war"};
    for (const char *w : common)
      words_.push_back(w);
    const char *syl[] = {"ka", "lo", "mer", "tin", "sa", "ber", "ri", "en", "ho", "dor", "mi", "van", "ste", "ra",
                         "gul", "ne", "ta", "lis", "or", "pe", "qu", "zan", "el", "mo", "ku", "fen", "dra", "shi",
                         "ü", "ö", "ä", "wa", "bi", "cor", "nu", "thal", "ex", "ya", "vi", "ond"};
    // A fixed seed, independent of the scale, so small and full datasets use the same words.
    // Syllable words may repeat; a duplicate just adds its weight to that word.
    Rng r(7);
    while (words_.size() < 150000) {
      std::string w;
      int n = 1 + int(r.below(4));
      for (int i = 0; i < n; ++i)
        w += syl[r.below(40)];
      if (w.size() >= 2)
        words_.push_back(w);
    }
    cdf_.resize(words_.size());
    double sum = 0;
    // The word at index i weighs 1/(i+1)^1.02: "the" has weight 1, "der" about 0.49, so the second
    // word comes up roughly half as often as the first. The running sums are divided by the total
    // below, which makes the last entry exactly 1.
    for (size_t i = 0; i < words_.size(); ++i)
      cdf_[i] = sum += 1.0 / std::pow(double(i + 1), 1.02);
    for (double &c : cdf_)
      c /= sum;
  }
  const std::string &pick(Rng &r) const
  {
    // Inverts the distribution: the first entry not below the draw is the word, found by binary
    // search. As the draw stays under 1 and the last entry is 1, the clamp below is only a guard.
    size_t i = size_t(std::lower_bound(cdf_.begin(), cdf_.end(), r.unit()) - cdf_.begin());
    return words_[std::min(i, words_.size() - 1)];
  }

private:
  std::vector<std::string> words_;
  std::vector<double> cdf_;
};

const Vocab &vocab()
{
  static const Vocab v;
  return v;
}

std::string capital(std::string w)
{
  // Changes ASCII letters alone. A word such as "über" starts with a UTF-8 lead byte outside a..z
  // and stays in lower case.
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z')
    w[0] = char(w[0] - 32);
  return w;
}

// Depends on nothing but the seed, so any thread that passes the same seed gets the same title and
// no title text has to be stored.
std::string make_title(uint64_t seed)
{
  Rng r(seed);
  double u = r.unit();
  // The thresholds are cumulative: 24% of titles get one word, 26% two, 20% three, 14% four and
  // the remaining 16% five to eight.
  int n = u < 0.24 ? 1 : u < 0.50 ? 2 : u < 0.70 ? 3 : u < 0.84 ? 4 : 5 + int(r.below(4));
  std::string t;
  for (int i = 0; i < n; ++i) {
    if (i)
      t += (i == 2 && r.below(10) == 0) ? ": " : " ";
    t += capital(vocab().pick(r));
  }
  uint32_t s = r.below(100);
  if (s < 2)
    t += " 2";
  else if (s < 3)
    t += " III";
  return t;
}

// Title types of the non-episode titles, by their real shares.
const char *type_of(uint64_t id, bool episode)
{
  if (episode)
    return "tvEpisode";
  // Upper bounds, not shares: a draw of 0.60 passes "short" (0.33) and "movie" (0.59) and lands on
  // "video", whose share is 0.10. The last bound exceeds 1, so each draw finds an entry.
  static const std::pair<double, const char *> kShares[] = {
    {0.33, "short"}, {0.59, "movie"}, {0.69, "video"}, {0.79, "tvSeries"}, {0.86, "tvMovie"},
    {0.89, "tvMiniSeries"}, {0.93, "tvSpecial"}, {0.95, "videoGame"}, {0.97, "tvShort"}, {1.01, "tvPilot"}};
  // The ID times 31 plus a small number of its own gives each property a separate stream. A new
  // property needs an unused number below 31, or it would repeat another property's draws or those
  // of a neighbouring ID.
  double u = Rng(id * 31 + 1).unit();
  for (const auto &s : kShares)
    if (u < s.first)
      return s.second;
  return "movie";
}

// What the threads share about a title; its other properties are recomputed from the ID wherever
// they are needed.
struct Title {
  uint32_t id;
  bool episode;
};

uint32_t votes_of(uint32_t id)
{
  double u = Rng(id * 31 + 2).unit();
  // A power law with a minimum of 5: u = 0.5 gives 12 votes, u = 0.001 gives 50000. The lower
  // bound on u keeps pow() finite when the draw is 0, and the result is capped at three million
  // before the conversion to an integer.
  double v = 5.0 * std::pow(std::max(u, 1e-12), -1.0 / 0.75);
  return uint32_t(std::min(v, 3.0e6));
}

// Used both by ratings() and for ordering the samples, so the popular samples are titles that have
// a row in the ratings file.
bool rated(const Title &t)
{
  return Rng(t.id * 31 + 3).below(100) < (t.episode ? 7 : 30);
}

// Callers append fields straight to buf() and end the row with line(). Text reaches the file when
// the buffer fills or the object is destroyed, so the file is complete only once the Out has gone
// out of scope.
class Out {
public:
  Out(const std::string &path) : path_(path)
  {
    // Compression level 1 trades file size for speed.
    gz_ = gzopen(path.c_str(), "wb1");
    if (!gz_)
      throw std::runtime_error("cannot write " + path);
    // zlib takes a new buffer size only before the first write to the file.
    gzbuffer(gz_, 1 << 20);
    buf_.reserve(1 << 20);
  }
  ~Out()
  {
    flush();
    gzclose(gz_);
  }
  std::string &buf() { return buf_; }
  void line()
  {
    buf_ += '\n';
    // Flushes 4 KB before the reserved size is reached, so that a row of ordinary length does not
    // make the string reallocate.
    if (buf_.size() > (1 << 20) - 4096)
      flush();
  }

private:
  void flush()
  {
    if (!buf_.empty())
      gzwrite(gz_, buf_.data(), unsigned(buf_.size()));
    buf_.clear();
  }
  std::string path_;
  gzFile gz_;
  std::string buf_;
};

// Pads to at least seven digits and lets longer numbers grow: 42 becomes tt0000042, 12345678
// becomes tt12345678. Ten digits, the most a uint32_t has, still fit the buffer.
std::string tt(uint32_t id)
{
  char b[16];
  std::snprintf(b, sizeof b, "tt%07u", id);
  return b;
}

std::string nm(uint32_t id)
{
  char b[16];
  std::snprintf(b, sizeof b, "nm%07u", id);
  return b;
}

bool is_series(const Title &t)
{
  const char *type = type_of(t.id, t.episode);
  return !std::strcmp(type, "tvSeries") || !std::strcmp(type, "tvMiniSeries");
}

// main() fills the fields before the threads start. The writers are const and each has its own Out
// and Rng, so they read the same Gen at once without locking.
struct Gen {
  std::string dir;
  std::vector<Title> titles;
  std::vector<uint32_t> series;  // IDs of the series, for the episodes' parents
  // People have the IDs 1 to names without gaps, so a credit can be drawn as a plain number and
  // still match a row of name.basics.
  uint32_t names = 0;
  double akas_per_title = 0, principals_per_title = 0;

  // Both branches add 1 because people are numbered from 1. The minimum keeps the favoured group
  // within the existing names at small scales.
  uint32_t some_name(Rng &r) const
  {
    // A tenth of all credits go to the best-known hundred thousand people.
    if (r.below(10) == 0)
      return 1 + r.below(std::min<uint32_t>(names, 100000));
    return 1 + r.below(names);
  }

  std::string primary(const Title &t) const
  {
    // Four in ten episodes get a generic numbered title. Its numbers come from their own draws and
    // are unrelated to the season and episode that episodes() writes.
    if (t.episode && Rng(t.id * 31 + 4).below(10) < 4) {
      Rng r(t.id);
      return "Episode #" + std::to_string(1 + r.below(9)) + "." + std::to_string(1 + r.below(24));
    }
    return make_title(t.id * 31 + 5);
  }
  std::string original(const Title &t) const
  {
    // 15% of titles have an original title of their own; the others repeat primary(). basics() and
    // akas() both call this, which keeps the two files in agreement.
    return Rng(t.id * 31 + 6).below(100) < 15 ? make_title(t.id * 31 + 7) : primary(t);
  }
  std::string german(const Title &t) const
  {
    return Rng(t.id * 31 + 8).below(100) < 55 ? make_title(t.id * 31 + 9) : primary(t);
  }

  void basics() const
  {
    Out o(dir + "/title.basics.tsv.gz");
    o.buf() += "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres";
    o.line();
    static const char *genres[] = {"Drama", "Comedy", "Documentary", "Action", "Romance", "Thriller", "Crime",
                                   "Horror", "Adventure", "Family", "Animation", "Reality-TV", "Mystery", "Music",
                                   "Talk-Show", "Fantasy", "History", "Biography", "Sci-Fi", "Sport", "Musical",
                                   "Adult", "War", "Game-Show", "News", "Western", "Short", "Film-Noir"};
    for (const Title &t : titles) {
      Rng r(t.id * 31 + 10);
      const char *type = type_of(t.id, t.episode);
      // Ages are exponential with a mean of 22 years: u = 0.5 gives 15 years, hence 2011. The cap
      // of 130 makes 1896 the earliest year, and the bound on the draw avoids log(0).
      int y = 2026 - int(std::min(130.0, -std::log(std::max(r.unit(), 1e-9)) * 22));
      bool series = !std::strcmp(type, "tvSeries") || !std::strcmp(type, "tvMiniSeries");
      std::string &b = o.buf();
      b += tt(t.id);
      b += '\t';
      b += type;
      b += '\t';
      b += primary(t);
      b += '\t';
      b += original(t);
      b += r.below(50) == 0 ? "\t1\t" : "\t0\t";
      b += r.below(20) == 0 ? std::string("\\N") : std::to_string(y);
      b += '\t';
      // Other types skip the draw as well as the year. The end is taken from y even where the
      // start was written as \N, and is held at 2026, so it does not precede y.
      b += series && r.below(2) ? std::to_string(std::min(2026, y + 1 + int(r.below(10)))) : "\\N";
      b += '\t';
      b += r.below(4) == 0 ? std::string("\\N") : std::to_string(5 + r.below(180));
      b += '\t';
      int ng = int(r.below(4));
      if (!ng)
        b += "\\N";
      for (int i = 0; i < ng; ++i) {
        if (i)
          b += ',';
        b += genres[r.below(28)];
      }
      o.line();
    }
  }

  void ratings() const
  {
    Out o(dir + "/title.ratings.tsv.gz");
    o.buf() += "tconst\taverageRating\tnumVotes";
    o.line();
    for (const Title &t : titles) {
      if (!rated(t))
        continue;
      Rng r(t.id * 31 + 11);
      // Tenths as an integer from 10 to 100, so the text is exact: 87 prints as 8.7 and 100 as
      // 10.0.
      int a = 10 + int(r.below(91));
      o.buf() += tt(t.id) + "\t" + std::to_string(a / 10) + "." + std::to_string(a % 10) + "\t" +
                 std::to_string(votes_of(t.id));
      o.line();
    }
  }

  void akas() const
  {
    Out o(dir + "/title.akas.tsv.gz");
    o.buf() += "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle";
    o.line();
    static const char *regions[] = {"US", "GB", "XWW", "DE", "AT", "CH", "FR", "ES", "IT", "JP", "BR", "IN",
                                    "CA", "MX", "PT", "RU", "PL", "TR", "GR", "SE", "NL", "AR", "FI", "HU"};
    static const double weights[] = {8, 4, 5, 5, 1, 1, 8, 8, 7, 6, 5, 5, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2};
    double total = 0;
    for (double w : weights)
      total += w;
    for (const Title &t : titles) {
      Rng r(t.id * 31 + 12);
      // Episodes carry fewer akas than films.
      double mean = akas_per_title * (t.episode ? 0.63 : 2.1);
      // An exponential count, rounded: a film with u = 0.5 and a mean of 9.39 gets 7 rows. A
      // result of 0 leaves the title without any row, even the original one.
      int n = int(-std::log(std::max(r.unit(), 1e-9)) * mean + 0.5);
      for (int i = 1; i <= n; ++i) {
        std::string &b = o.buf();
        b += tt(t.id);
        b += '\t';
        b += std::to_string(i);
        b += '\t';
        if (i == 1) {
          b += original(t) + "\t\\N\t\\N\toriginal\t\\N\t1";
          o.line();
          continue;
        }
        double u = r.unit() * total;
        size_t reg = 0;
        // Walks the weights, whose sum is 97: u = 14 loses 8 for US and 4 for GB, and the
        // remaining 2 is under 5, so the region is XWW. The bound on reg stops at the last region
        // should rounding leave too much.
        while (reg + 1 < 24 && u >= weights[reg])
          u -= weights[reg++];
        // The indices refer to the order of regions: US, GB, XWW and CA repeat the primary title,
        // DE, AT and CH share one German title, and the rest get a fresh one. Reordering the table
        // means changing these tests too.
        std::string title = reg <= 2 || reg == 12 ? primary(t) : reg <= 5 ? german(t) : make_title(r.next());
        b += title;
        b += '\t';
        b += regions[reg];
        b += reg <= 5 ? "\t\\N\t" : "\tfr\t";
        uint32_t k = r.below(100);
        b += k < 55 ? "imdbDisplay" : k < 80 ? "\\N" : k < 90 ? "alternative" : k < 95 ? "working" : "tv";
        b += k % 7 == 0 ? "\tliteral title\t0" : "\t\\N\t0";
        o.line();
      }
    }
  }

  void crew() const
  {
    Out o(dir + "/title.crew.tsv.gz");
    o.buf() += "tconst\tdirectors\twriters";
    o.line();
    for (const Title &t : titles) {
      Rng r(t.id * 31 + 13);
      std::string &b = o.buf();
      b += tt(t.id);
      for (int col = 0; col < 2; ++col) {
        b += '\t';
        // Column 0 is directors, with one or two names, and column 1 is writers, with one to four;
        // a fifth of the cells are empty and become \N.
        int n = r.below(10) < 2 ? 0 : 1 + int(r.below(col ? 4 : 2));
        if (!n)
          b += "\\N";
        for (int i = 0; i < n; ++i) {
          if (i)
            b += ',';
          b += nm(some_name(r));
        }
      }
      o.line();
    }
  }

  void principals() const
  {
    Out o(dir + "/title.principals.tsv.gz");
    o.buf() += "tconst\tordering\tnconst\tcategory\tjob\tcharacters";
    o.line();
    static const char *cats[] = {"actor", "actress", "actor", "actress", "self", "director", "writer", "producer",
                                 "composer", "cinematographer", "editor", "actor"};
    for (const Title &t : titles) {
      Rng r(t.id * 31 + 14);
      // Between 0.4 and 1.6 times the mean, which averages out to the mean. With 98 million
      // credits for 12.3 million titles that is 3 to 13 rows.
      int n = int(principals_per_title * (0.4 + 1.2 * r.unit()) + 0.5);
      for (int i = 1; i <= n; ++i) {
        const char *cat = cats[r.below(12)];
        std::string &b = o.buf();
        b += tt(t.id);
        b += '\t';
        b += std::to_string(i);
        b += '\t';
        b += nm(some_name(r));
        b += '\t';
        b += cat;
        // The first letter picks out actor, actress and self, which carry a character name as a
        // JSON array. A new category starting with a or s would be treated as a role too. The
        // vocabulary has no quotes or backslashes, so the name needs no escaping.
        if (cat[0] == 'a' || cat[0] == 's') {
          b += "\t\\N\t[\"";
          b += make_title(r.next());
          b += "\"]";
        }
        else
          b += !std::strcmp(cat, "producer") ? "\tproducer\t\\N" : "\t\\N\t\\N";
        o.line();
      }
    }
  }

  // Season and episode numbers; a Zipf-like pick of the series, so that
  // some run to thousands of episodes.
  void episodes() const
  {
    Out o(dir + "/title.episode.tsv.gz");
    o.buf() += "tconst\tparentTconst\tseasonNumber\tepisodeNumber";
    o.line();
    for (const Title &t : titles) {
      // At a very small scale there may be no series at all, and then no episode has a parent to
      // name.
      if (!t.episode || series.empty())
        continue;
      Rng r(t.id * 31 + 16);
      double u = r.unit();
      // Cubing the draw favours the front of the list: u = 0.5 gives 1/8, so half of the episodes
      // go to the first eighth of the series.
      size_t i = size_t(std::pow(u, 3.0) * double(series.size()));
      std::string &b = o.buf();
      b += tt(t.id);
      b += '\t';
      b += tt(series[std::min(i, series.size() - 1)]);
      if (r.below(10) == 0)
        b += "\t\\N\t\\N";
      else
        b += "\t" + std::to_string(1 + r.below(12)) + "\t" + std::to_string(1 + r.below(26));
      o.line();
    }
  }

  void name_basics() const
  {
    Out o(dir + "/name.basics.tsv.gz");
    o.buf() += "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles";
    o.line();
    static const char *first[] = {"Anna", "Peter", "Maria", "John", "Jürgen", "Sophie", "Luca", "Emma", "Hans",
                                  "Mia", "David", "Laura", "Ali", "Chen", "Yuki", "Olga", "Pedro", "Sara"};
    for (uint32_t id = 1; id <= names; ++id) {
      Rng r(uint64_t(id) * 31 + 15);
      std::string &b = o.buf();
      b += nm(id);
      b += '\t';
      b += first[r.below(18)];
      b += ' ';
      b += capital(vocab().pick(r)) + capital(vocab().pick(r));
      b += r.below(3) ? "\t\\N\t\\N\tactor,miscellaneous\t" : "\t1960\t\\N\tdirector,writer\t";
      b += tt(titles[r.below(uint32_t(titles.size()))].id);
      o.line();
    }
  }

  // EPG titles to look up: popular films, random titles, German titles,
  // the most common one-word titles, and titles that exist nowhere.
  void samples() const
  {
    // Must come first: sample_context() reads back the file written here. This is also why both
    // run in one thread.
    sample_titles();
    sample_context();
  }

  // The same titles with the context an EPG sends: a facts line or episode
  // numbers, a description of broadcast length naming people, a slot.
  void sample_context() const
  {
    std::istringstream in(testsupport::ReadFile(dir + "/samples.txt"));
    std::string out;
    Rng r(101);
    static const char *facts[] = {"Spielfilm, USA %u", "Abenteuerfilm, GB/USA %u", "Krimiserie, D %u",
                                  "Staffel %u, Folge 5", "Folge %u", "Drama, F %u"};
    for (std::string line; std::getline(in, line);) {
      char st[128];
      std::snprintf(st, sizeof st, facts[r.below(6)], 1930 + r.below(96));
      std::string desc = "Ein " + capital(vocab().pick(r)) + " erzählt von " + capital(vocab().pick(r)) +
                         ". Regie: Anna " + capital(vocab().pick(r)) + ". Mit Peter " + capital(vocab().pick(r)) +
                         capital(vocab().pick(r)) + ", Maria " + capital(vocab().pick(r)) + ".";
      while (desc.size() < 700)
        desc += " " + capital(vocab().pick(r)) + " " + vocab().pick(r) + " " + vocab().pick(r) + ".";
      // One output line per input line in the same order, which lookup_bench relies on when it
      // pairs the two files. The slot is 30 to 135 minutes in seconds: a draw of 4 gives 90
      // minutes, or 5400.
      out += line + "\t" + st + "\t" + desc + "\t" + std::to_string(60 * (30 + 15 * r.below(8))) + "\n";
    }
    testsupport::WriteFile(dir + "/samples-context.txt", out);
  }

  void sample_titles() const
  {
    // Pointers into titles, valid because the vector no longer changes once the threads run.
    std::vector<const Title *> pool;
    for (const Title &t : titles)
      if (!t.episode)
        pool.push_back(&t);
    // Most votes first, with unrated titles counted as 0, so that the front of the pool holds the
    // popular titles for the first group of samples.
    std::sort(pool.begin(), pool.end(), [](const Title *a, const Title *b) {
      return (rated(*a) ? votes_of(a->id) : 0) > (rated(*b) ? votes_of(b->id) : 0);
    });
    std::string f;
    Rng r(99);
    for (int i = 0; i < 100; ++i)
      f += primary(*pool[r.below(uint32_t(std::min<size_t>(pool.size(), 2000)))]) + "\n";
    for (int i = 0; i < 100; ++i)
      f += primary(*pool[r.below(uint32_t(pool.size()))]) + "\n";
    for (int i = 0; i < 50; ++i)
      f += german(*pool[r.below(uint32_t(pool.size()))]) + "\n";
    const char *one[] = {"The", "Love", "Night", "Home", "Liebe", "Nacht", "Day", "Life", "King", "Man"};
    for (const char *w : one)
      f += std::string(w) + "\n";
    for (int i = 0; i < 40; ++i) {
      // A long title with one letter changed: the near-miss stage runs.
      std::string t = primary(*pool[r.below(uint32_t(pool.size()))]);
      // Titles of 12 bytes or less stay as they are. Replacing an x by y ensures that a longer one
      // really differs.
      if (t.size() > 12)
        t[t.size() / 2] = t[t.size() / 2] == 'x' ? 'y' : 'x';
      f += t + "\n";
    }
    for (int i = 0; i < 40; ++i) {
      // A statement of its own fixes the order of the two draws; within one expression joined by +
      // the compiler could choose either.
      uint32_t n = r.below(1000);  // drawn before the title, as the samples always were
      f += make_title(r.next()) + " Unbekannt " + std::to_string(n) + "\n";
    }
    testsupport::WriteFile(dir + "/samples.txt", f);
  }
};

} // namespace

int main(int argc, char **argv)
{
  double scale = 1.0;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    // A --scale without a value falls through and is taken as the directory. Text that is not a
    // number becomes 0 and ends in the usage message.
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc)
      scale = std::atof(argv[++i]);
    else
      dir = argv[i];
  }
  if (dir.empty() || scale <= 0) {
    std::fprintf(stderr, "usage: gen [--scale F] DIR\n");
    return 1;
  }
  Gen g;
  g.dir = dir;
  size_t n = size_t(kTitles * scale);
  g.titles.reserve(n);
  // Each title takes two draws from this one sequence, so a smaller scale yields the first titles
  // of a larger one, with the same IDs and episode flags.
  Rng r(1);
  uint32_t id = 0;
  for (size_t i = 0; i < n; ++i) {
    id += 1 + r.below(4);  // IDs with gaps, like the real tconst range
    g.titles.push_back({id, r.unit() < kEpisodeShare});
  }
  for (const Title &t : g.titles)
    if (!t.episode && is_series(t))
      g.series.push_back(t.id);
  g.names = uint32_t(kNames * scale);
  // Both totals would shrink by the same scale, so the mean per title needs none.
  g.akas_per_title = kAkas / kTitles;
  g.principals_per_title = kPrincipals / kTitles;
  // Builds the vocabulary before the threads start; otherwise those that need it first would wait
  // while one of them built it.
  vocab();
  std::vector<std::thread> th;
  th.emplace_back([&] { g.basics(); });
  th.emplace_back([&] { g.ratings(); });
  th.emplace_back([&] { g.akas(); });
  th.emplace_back([&] { g.crew(); });
  th.emplace_back([&] { g.principals(); });
  th.emplace_back([&] { g.name_basics(); });
  th.emplace_back([&] { g.episodes(); });
  th.emplace_back([&] { g.samples(); });
  // The threads hold references to g, so they must end before main() returns. By then each writer
  // has closed its file.
  for (auto &t : th)
    t.join();
  return 0;
}
