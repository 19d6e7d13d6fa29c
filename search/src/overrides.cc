// overrides.cc: reading and writing correction lines.
#include "overrides.h"

#include "answer.h"
#include "fsutil.h"
#include "normalize.h"
#include "tsv.h"

#include <cctype>
#include <stdexcept>

namespace cinetrove::overrides {

namespace {

// Far more corrections than anyone writes by hand.
constexpr size_t kMaxBytes = 4 << 20;

// parse() prints this one text for a bad line of whatever kind; the messages of the exceptions
// thrown below do not reach its output.
const char kExpected[] = "expected `EPG title = tt0123456` or `EPG title = -`";

// A '\r' is dropped only at the end, so with CRLF line ends the value `-` still compares equal to
// "-". The result is a view into the caller's text, not a copy.
std::string_view trim(std::string_view s)
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The counterpart of unquote(): the title `a"b` is written as `"a\"b"`, and unquote() drops the
// backslash again.
std::string quoted(std::string_view s)
{
  std::string out = "\"";
  for (char c : s) {
    // A line holds one correction: a control character (a newline in a
    // short text) is written as a blank, which folds the same.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = ' ';
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// Takes a quoted string off the front of S.
std::string unquote(std::string_view &s)
{
  std::string out;
  // Starts at 1 because S[0] is the opening quote, which the callers have checked.
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      // S now begins just after the closing quote, where quoted_subject() goes on reading.
      s.remove_prefix(i + 1);
      return out;
    }
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // string.
    if (s[i] == '\\' && i + 1 < s.size())
      ++i;
    out += s[i];
  }
  throw std::invalid_argument("unclosed quote");
}

// Takes exactly `(dddd)`, from 1800 to 9999. Since 0 stands for "any year" in a Subject, `(0000)`
// must not get through as a year.
int year_in(std::string_view s)
{
  if (s.size() != 6 || s.front() != '(' || s.back() != ')')
    throw std::invalid_argument("bad year");
  int y = 0;
  for (char c : s.substr(1, 4)) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      throw std::invalid_argument("bad year");
    y = y * 10 + (c - '0');
  }
  if (y < 1800)
    throw std::invalid_argument("bad year");
  return y;
}

// The part before the `=` of a quoted line; REST is left at the `=`.
Subject quoted_subject(std::string_view &rest)
{
  Subject subject;
  subject.title = unquote(rest);
  rest = trim(rest);
  // A line has a short text or a year, not both: after either one only the `=` is accepted.
  if (!rest.empty() && rest.front() == '/') {
    rest = trim(rest.substr(1));
    if (rest.empty() || rest.front() != '"')
      throw std::invalid_argument("short text not quoted");
    subject.shorttext = unquote(rest);
  }
  else if (!rest.empty() && rest.front() == '(') {
    size_t close = rest.find(')');
    // Without a `)` year_in() gets the whole rest, which cannot end in one, and throws. So the
    // `close + 1` below is not reached with npos.
    subject.year = year_in(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
    rest.remove_prefix(close + 1);
  }
  rest = trim(rest);
  if (rest.empty() || rest.front() != '=')
    throw std::invalid_argument("no `=`");
  return subject;
}

} // namespace

// An empty short text stays empty in the key, where it means "any"; parse_line() relies on this to
// tell it from one that folds to nothing.
Key key_of(const Subject &s)
{
  return Key{norm::key(s.title), s.shorttext.empty() ? "" : norm::key(s.shorttext), s.year};
}

// The short text is written in preference to the year, as the line form has room for one of them.
// Title "Heat" with year 1995 and ID 0 gives `"Heat" (1995) = -`.
std::string format_line(const Subject &subject, uint32_t id)
{
  std::string out = quoted(subject.title);
  if (!subject.shorttext.empty())
    out += " / " + quoted(subject.shorttext);
  else if (subject.year)
    out += " (" + std::to_string(subject.year) + ")";
  return out + " = " + (id ? answer::imdb_id(id) : "-");
}

std::optional<Line> parse_line(std::string_view l)
{
  l = trim(l);
  if (l.empty() || l.front() == '#')
    return std::nullopt;
  Line out;
  std::string_view value;
  if (l.front() == '"') {
    std::string_view rest = l;
    out.subject = quoted_subject(rest);
    // REST stands at the `=` that follows the quoted part, so an `=` inside the quotes has not
    // split the line.
    value = trim(rest.substr(1));
  }
  else {
    // The last '=' splits, so a plain title may contain one.
    size_t eq = l.rfind('=');
    if (eq == std::string_view::npos)
      throw std::invalid_argument("no `=`");
    out.subject.title = std::string(trim(l.substr(0, eq)));
    value = trim(l.substr(eq + 1));
  }
  out.id = tsv::parse_id(value, 't', 't');
  // An ID of 0 is stored as "never look this up", so a value that yields 0 is accepted only when
  // it is literally `-`.
  if (value != "-" && !out.id)
    throw std::invalid_argument("bad value");
  out.key = key_of(out.subject);
  // A short text that folds to nothing would give the same key as the title alone, and the
  // correction would then apply to every broadcast of that title.
  if (out.key.title.empty() || (!out.subject.shorttext.empty() && out.key.shorttext.empty()))
    throw std::invalid_argument("no title");
  return out;
}

std::vector<Line> parse(std::string_view text, const std::string &path, std::ostream &err)
{
  std::vector<Line> lines;
  long no = 0;
  while (!text.empty()) {
    std::string_view l = fs::take_line(text);
    // Counts blank, comment and bad lines too, so the number is the one an editor shows.
    ++no;
    try {
      if (std::optional<Line> line = parse_line(l)) {
        line->number = no;
        lines.push_back(std::move(*line));
      }
    }
    catch (const std::invalid_argument &) {
      err << path << ":" << no << ": " << kExpected << "\n";
    }
  }
  return lines;
}

// A failed read is reported and gives an empty list, so the caller carries on without corrections.
std::vector<Line> load(const std::string &path, bool own, std::ostream &err)
{
  std::optional<std::string> text;
  try {
    text = fs::read_file(path, own ? fs::Role::Own : fs::Role::Admin, kMaxBytes);
  }
  catch (const std::exception &e) {
    err << "cinetrove: " << e.what() << "; no corrections used\n";
  }
  return text ? parse(*text, path, err) : std::vector<Line>{};
}

// Key equality compares all three fields, so each key has just the qualifier a line can have: the
// short text comes with year 0, the year with an empty short text. A title that folds to nothing
// gives no keys and so matches nothing.
std::vector<Key> tries(std::string_view title, std::string_view shorttext, int year)
{
  std::string t = norm::key(title);
  if (t.empty())
    return {};
  std::vector<Key> out;
  if (std::string s = norm::key(shorttext); !s.empty())
    out.push_back({t, s, 0});
  if (year)
    out.push_back({t, "", year});
  out.push_back({t, "", 0});
  return out;
}

// The keys form the outer loop, so a more specific correction wins even if it stands later in the
// file; among equal keys the earlier line wins. The pointer is into LINES and lasts only as long
// as that vector is unchanged.
const Line *find(const std::vector<Line> &lines, const std::vector<Key> &tries)
{
  for (const Key &k : tries)
    for (const Line &l : lines)
      if (l.key == k)
        return &l;
  return nullptr;
}

std::optional<Entry> find(const std::string &path, std::string_view title, std::ostream &err)
{
  std::vector<Key> keys = tries(title, "", 0);
  // Checked before load(), so a title without a key costs no file access.
  if (keys.empty())
    return std::nullopt;
  const std::vector<Line> lines = load(path, false, err);
  const Line *l = find(lines, keys);
  // The ID is copied out because L points into LINES, which ends here. An Entry with ID 0 is an
  // answer; nullopt means no correction.
  return l ? std::optional<Entry>(Entry{l->id}) : std::nullopt;
}

} // namespace cinetrove::overrides
