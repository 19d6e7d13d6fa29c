// normalize.cc: title folding with utf8proc.
#include "normalize.h"

#include <utf8proc.h>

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
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<char *>(buf), size_t(n));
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

std::string finish_words(const std::string &spaced)
{
  std::vector<std::string> ws;
  for (std::string_view w : words(spaced)) {
    std::string r = roman_to_digits(w);
    ws.emplace_back(r.empty() ? std::string(w) : r);
  }
  std::string out;
  for (size_t i = 0; i < ws.size(); ++i) {
    // "Teil 2", "Part II" and a bare "2" are the same sequel.
    bool filler = (ws[i] == "teil" || ws[i] == "part" || ws[i] == "chapter" || ws[i] == "kapitel");
    if (filler && i + 1 < ws.size() && is_number(ws[i + 1]) && i > 0)
      continue;
    if (!out.empty())
      out += ' ';
    out += ws[i];
  }
  return out;
}

} // namespace

std::string key(std::string_view title, Umlaut mode)
{
  std::string out;
  out.reserve(title.size() + 8);
  const utf8proc_uint8_t *p = reinterpret_cast<const utf8proc_uint8_t *>(title.data());
  utf8proc_ssize_t left = utf8proc_ssize_t(title.size());
  bool pending_space = false;
  size_t seg_len = 0;        // code points since the last blank or joining dot
  bool dot_join = false;     // a dot right after a single letter: "S.W.A.T."
  utf8proc_int32_t last = 0; // last code point written
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      ++p;
      --left;
      continue;
    }
    p += n;
    left -= n;
    if (is_apostrophe(cp))
      continue;
    if (cp == '&') {
      out += out.empty() ? "and" : " and";
      pending_space = true;
      seg_len = 0;
      continue;
    }
    if (cp == '.' && seg_len == 1 && left > 0 && std::isalpha(*p)) {
      dot_join = true;
      seg_len = 0;
      continue;
    }
    utf8proc_int32_t buf[16];
    utf8proc_int32_t boundclass = UTF8PROC_BOUNDCLASS_START;
    utf8proc_ssize_t m = utf8proc_decompose_char(
        cp, buf, 16, utf8proc_option_t(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD), &boundclass);
    if (m < 0 || m > 16)
      continue;
    for (utf8proc_ssize_t i = 0; i < m; ++i) {
      utf8proc_int32_t c = buf[i];
      utf8proc_category_t cat = utf8proc_category(c);
      if (is_mark(cat)) {
        if (c == kDiaeresis && mode == Umlaut::Spell && (last == 'a' || last == 'o' || last == 'u')) {
          out += 'e';
          last = 'e';
        }
        continue;
      }
      if (is_word_char(cat)) {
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
      else {
        pending_space = true;
        dot_join = false;
        seg_len = 0;
      }
    }
  }
  return finish_words(out);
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
  const utf8proc_uint8_t *p = reinterpret_cast<const utf8proc_uint8_t *>(s.data());
  utf8proc_ssize_t left = utf8proc_ssize_t(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      ++p;
      --left;
      continue;
    }
    r.push_back(char32_t(cp));
    p += n;
    left -= n;
  }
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
