// normalize.cc: title folding with utf8proc.
#include "normalize.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>

namespace cinetrove::norm {

namespace {

constexpr utf8proc_int32_t kDiaeresis = 0x0308;

bool is_apostrophe(utf8proc_int32_t c)
{
  return c == '\'' || c == 0x2019 || c == 0x2018 || c == 0x02BC || c == '`' || c == 0x00B4;
}

bool is_mark(utf8proc_category_t cat)
{
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

bool is_word_char(utf8proc_category_t cat)
{
  return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
         (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}

void append_utf8(std::string &out, utf8proc_int32_t c)
{
  if (c < 0x80) {
    out += char(c);
    return;
  }
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<char *>(buf), size_t(n));
}

// Calls F(codepoint, rest) for each code point of S, REST being the bytes
// after it; a byte that starts no valid sequence is skipped.
template <class F>
void each_codepoint(std::string_view s, F f)
{
  const utf8proc_uint8_t *p = reinterpret_cast<const utf8proc_uint8_t *>(s.data());
  utf8proc_ssize_t left = utf8proc_ssize_t(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0)
      n = 1;
    else
      f(cp, std::string_view(reinterpret_cast<const char *>(p + n), size_t(left - n)));
    p += n;
    left -= n;
  }
}

// Roman numerals II..XXXIX as digits; a lone "I" stays a word ("I, Robot").
std::string roman_to_digits(std::string_view w)
{
  if (w.size() < 2 || w.size() > 7)
    return {};
  int value = 0, prev = 0;
  for (size_t i = w.size(); i-- > 0;) {
    int v = w[i] == 'i' ? 1 : w[i] == 'v' ? 5 : w[i] == 'x' ? 10 : 0;
    if (!v)
      return {};
    value += v < prev ? -v : v;
    prev = std::max(prev, v);
  }
  if (value < 2 || value > 39)
    return {};
  // Only canonical spellings count, so "iiv" or "vx" stay words.
  static const char *const units[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  static const char *const tens[] = {"", "x", "xx", "xxx"};
  std::string canon = std::string(tens[value / 10]) + units[value % 10];
  if (canon != w)
    return {};
  return std::to_string(value);
}

bool is_number(std::string_view w)
{
  if (w.empty())
    return false;
  for (char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

bool is_filler(std::string_view w)
{
  return w == "teil" || w == "part" || w == "chapter" || w == "kapitel";
}

// Sequel numbers written as words, English and German, ordinals too;
// umlauts in both foldings.
int number_word(std::string_view w)
{
  static const char *const kWords[][21] = {
    {"", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
     "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"},
    {"", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
     "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth",
     "nineteenth", "twentieth"},
    {"", "eins", "zwei", "drei", "vier", "funf", "sechs", "sieben", "acht", "neun", "zehn", "elf", "zwolf",
     "dreizehn", "vierzehn", "funfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn", "zwanzig"},
    {"", "", "", "", "", "fuenf", "", "", "", "", "", "", "zwoelf", "", "", "fuenfzehn", "", "", "", "", ""},
  };
  // The first letter settles nearly every word of a description at once.
  for (const auto &row : kWords)
    for (int n = 1; n <= 20; ++n)
      if (!w.empty() && *row[n] == w[0] && w == row[n])
        return n;
  // German ordinals: "zweite", "zweiter", "dritten", "erstes"...
  static const std::pair<std::string_view, int> kOrdinals[] = {
    {"erst", 1},  {"zweit", 2}, {"dritt", 3}, {"viert", 4}, {"funft", 5},  {"fuenft", 5}, {"sechst", 6},
    {"siebt", 7}, {"acht", 8},  {"neunt", 9}, {"zehnt", 10}, {"elft", 11}, {"zwolft", 12}, {"zwoelft", 12},
  };
  for (const auto &[stem, n] : kOrdinals) {
    std::string_view rest = w.size() > stem.size() && w.substr(0, stem.size()) == stem ? w.substr(stem.size()) : "";
    if (rest == "e" || rest == "er" || rest == "en" || rest == "es" || rest == "em")
      return n;
  }
  return 0;
}

// A number word counts where sequels put their number: last, or next to
// "Teil"/"Part". "One" and "eins" count only next to those ("Part One"),
// since a title ending in "One" is rarely a first part.
std::string sequel_number(const std::vector<std::string> &ws, size_t i)
{
  int n = number_word(ws[i]);
  if (!n)
    return {};
  bool by_filler = (i > 0 && is_filler(ws[i - 1])) || (i + 1 < ws.size() && is_filler(ws[i + 1]));
  bool last = i + 1 == ws.size() && i > 0;
  bool one = n == 1;
  if (by_filler || (last && !one))
    return std::to_string(n);
  return {};
}

std::string finish_words(const std::string &spaced)
{
  std::vector<std::string> ws;
  for (std::string_view w : words(spaced)) {
    std::string r = roman_to_digits(w);
    // "und" is "and", as "&" and "+" already are.
    ws.emplace_back(!r.empty() ? r : w == "und" ? std::string("and") : std::string(w));
  }
  for (size_t i = 0; i < ws.size(); ++i)
    if (std::string n = sequel_number(ws, i); !n.empty())
      ws[i] = n;
  std::string out;
  for (size_t i = 0; i < ws.size(); ++i) {
    // "Teil 2", "Part II", "zweiter Teil" and a bare "2" are the same sequel.
    bool filler = is_filler(ws[i]) && i > 0;
    if (filler && ((i + 1 < ws.size() && is_number(ws[i + 1])) || (i + 1 == ws.size() && is_number(ws[i - 1]))))
      continue;
    if (!out.empty())
      out += ' ';
    out += ws[i];
  }
  return out;
}

bool is_vulgar_fraction(utf8proc_int32_t c)
{
  return (c >= 0xBC && c <= 0xBE) || (c >= 0x2150 && c <= 0x215F) || c == 0x2189;
}

} // namespace

namespace {

// The folded text of a title as it is built, one code point at a time.
struct Folder {
  Umlaut mode;
  std::string out;
  bool pending_space = false;
  size_t seg_len = 0;        // code points since the last blank or joining dot
  bool dot_join = false;     // a dot right after a single letter: "S.W.A.T."
  utf8proc_int32_t last = 0; // last code point written

  // One decomposed code point: a mark, a letter or digit, or a separator.
  void add(utf8proc_int32_t c)
  {
    // ASCII has no marks, and no word characters but letters and digits:
    // those stand for their kind here without the table.
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    utf8proc_category_t cat = c >= 0x80 ? utf8proc_category(c) : alnum ? UTF8PROC_CATEGORY_LL : UTF8PROC_CATEGORY_PO;
    if (is_mark(cat)) {
      if (c == kDiaeresis && mode == Umlaut::Spell && (last == 'a' || last == 'o' || last == 'u')) {
        out += 'e';
        last = 'e';
      }
      return;
    }
    if (!is_word_char(cat)) {
      pending_space = true;
      dot_join = false;
      seg_len = 0;
      return;
    }
    if (pending_space && !out.empty() && !dot_join) {
      out += ' ';
      seg_len = 0;
    }
    pending_space = false;
    dot_join = false;
    append_utf8(out, c);
    last = c;
    ++seg_len;
  }
};

} // namespace

std::string key(std::string_view title, Umlaut mode)
{
  Folder f{mode, {}};
  f.out.reserve(title.size() + 8);
  each_codepoint(title, [&f](utf8proc_int32_t cp, std::string_view rest) {
    if (is_apostrophe(cp))
      return;
    if (cp == '&' || cp == '+') {
      f.out += f.out.empty() ? "and" : " and";
      f.pending_space = true;
      f.seg_len = 0;
      return;
    }
    if (cp == '.' && f.seg_len == 1 && !rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      f.dot_join = true;
      f.seg_len = 0;
      return;
    }
    // "2½" is "2 1/2": the fraction's digits are a word of their own.
    if (is_vulgar_fraction(cp))
      f.pending_space = true;
    utf8proc_int32_t buf[16];
    utf8proc_int32_t boundclass = UTF8PROC_BOUNDCLASS_START;
    // ASCII decomposes to itself and folds A-Z only: most of every text,
    // and a description's hundreds of letters, skip the tables.
    utf8proc_ssize_t m = 1;
    if (cp < 0x80)
      buf[0] = cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    else
      m = utf8proc_decompose_char(cp, buf, 16, utf8proc_option_t(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD),
                                  &boundclass);
    for (utf8proc_ssize_t i = 0; i >= 0 && i < m && m <= 16; ++i)
      f.add(buf[i]);
  });
  return finish_words(f.out);
}

std::vector<std::string> keys(std::string_view title)
{
  std::vector<std::string> r{key(title, Umlaut::Strip)};
  std::string spelt = key(title, Umlaut::Spell);
  if (spelt != r[0])
    r.push_back(std::move(spelt));
  if (r[0].empty())
    r.clear();
  return r;
}

std::vector<std::string_view> words(std::string_view key)
{
  std::vector<std::string_view> ws;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == ' ')
      ++i;
    size_t b = i;
    while (i < key.size() && key[i] != ' ')
      ++i;
    if (i > b)
      ws.push_back(key.substr(b, i - b));
  }
  return ws;
}

YearHint split_year(std::string_view title)
{
  YearHint h;
  h.title = std::string(title);
  std::string_view t = title;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
    t.remove_suffix(1);
  bool bracketed = false;
  if (t.size() >= 6 && (t.back() == ')' || t.back() == ']')) {
    char open = t.back() == ')' ? '(' : '[';
    if (t[t.size() - 6] != open)
      return h;
    bracketed = true;
    t.remove_suffix(1);
  }
  if (t.size() < 5)
    return h;
  std::string_view y = t.substr(t.size() - 4);
  if (!is_number(y))
    return h;
  std::string_view rest = t.substr(0, t.size() - 4);
  if (bracketed)
    rest.remove_suffix(1);
  else if (rest.empty() || std::isalnum(static_cast<unsigned char>(rest.back())))
    return h;  // "Blade Runner 2049" keeps its digits unless apart; "X2049" is no year
  int year = std::stoi(std::string(y));
  if (year < 1880 || year > 2039 || key(rest).empty())
    return h;
  h.title = std::string(rest);
  while (!h.title.empty() && (std::isspace(static_cast<unsigned char>(h.title.back())) || h.title.back() == ','))
    h.title.pop_back();
  h.year = year;
  h.bracketed = bracketed;
  return h;
}

std::u32string codepoints(std::string_view s)
{
  std::u32string r;
  each_codepoint(s, [&r](utf8proc_int32_t cp, std::string_view) { r.push_back(char32_t(cp)); });
  return r;
}

std::string shown_text(std::string_view s)
{
  std::string r;
  r.reserve(s.size());
  for (char32_t cp : codepoints(s)) {
    // A terminal or an OSD would act on these, or a C string end at a NUL.
    bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
    if (!control)
      append_utf8(r, utf8proc_int32_t(cp));
  }
  return r;
}

} // namespace cinetrove::norm

namespace cinetrove::norm {

namespace {

std::string_view trimmed(std::string_view s)
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

bool is_tag(std::string_view raw)
{
  static const std::string_view kTags[] = {
    "wh", "wdh", "wiederholung", "omu", "ov", "omeu", "omdu", "hd", "uhd", "directors cut", "extended version",
    "extended edition", "extended cut", "special edition", "uncut", "kinofassung", "die kinofassung",
    "langfassung", "remastered",
  };
  std::string k = key(raw);
  if (std::find(std::begin(kTags), std::end(kTags), k) != std::end(kTags))
    return true;
  // A part counter: "(2)", "(1/4)"; a year like "(2018)" is no tag.
  std::string_view t = trimmed(raw);
  size_t slash = t.find('/');
  auto small = [](std::string_view n) { return !n.empty() && n.size() <= 2 && is_number(n); };
  return slash == std::string_view::npos ? small(t) : small(t.substr(0, slash)) && small(t.substr(slash + 1));
}

// One decoration off the front or the back, or nothing.
bool strip_one(std::string_view &t)
{
  if (t.size() > 2 && t.back() == ')') {
    size_t open = t.rfind('(');
    if (open != std::string_view::npos && open > 0 && is_tag(t.substr(open + 1, t.size() - open - 2))) {
      t = trimmed(t.substr(0, open));
      return true;
    }
  }
  for (std::string_view dash : {" - ", " – ", " — "}) {
    size_t d = t.rfind(dash);
    if (d != std::string_view::npos && d > 0 && is_tag(t.substr(d + dash.size()))) {
      t = trimmed(t.substr(0, d));
      return true;
    }
  }
  if (size_t sp = t.rfind(' '); sp != std::string_view::npos && sp > 0 &&
                                (t.substr(sp + 1) == "HD" || t.substr(sp + 1) == "UHD")) {
    t = trimmed(t.substr(0, sp));
    return true;
  }
  // "Spielfilm: ", "Kinderfilm: ", "Movie: ".
  if (size_t colon = t.find(": "); colon != std::string_view::npos && colon > 0 && colon <= 24) {
    std::string k = key(t.substr(0, colon));
    bool genre = k.find(' ') == std::string::npos && (k.size() >= 4 && k.compare(k.size() - 4, 4, "film") == 0);
    if (genre || k == "movie") {
      t = trimmed(t.substr(colon + 2));
      return true;
    }
  }
  for (std::string_view best : {"Das Beste aus ", "Das Beste von "}) {
    if (t.size() > best.size() && t.substr(0, best.size()) == best) {
      t = trimmed(t.substr(best.size()));
      for (std::string_view q : {"„", "\"", "»", "“"})
        if (t.substr(0, q.size()) == q)
          t.remove_prefix(q.size());
      for (std::string_view q : {"“", "\"", "«", "”"})
        if (t.size() >= q.size() && t.substr(t.size() - q.size()) == q)
          t.remove_suffix(q.size());
      t = trimmed(t);
      return true;
    }
  }
  return false;
}

} // namespace

std::string strip_decorations(std::string_view title)
{
  std::string_view t = trimmed(title);
  std::string_view keep = t;
  while (strip_one(t))
    if (!t.empty())
      keep = t;
    else
      break;
  return std::string(keep.empty() ? title : keep);
}

} // namespace cinetrove::norm
