// config_doc.cc: the sample settings file and the manual page, made from the
// settings table so that neither can fall behind it.
#include "config.h"

#include <string>

namespace cinetrove {

namespace {

// Prints the settings table in two forms, a sample file with every setting commented out and a
// roff manual page. Both writers walk settings_table() in its order, start a heading when the
// section text changes and then print one entry per row. The sample shapes its entries with wrap()
// and range_note(), the manual page with type_name() and roff(). The text around the entries is
// fixed, so a change in how the file is found or read has to be carried into it by hand.
constexpr size_t kWidth = 79;

// Words of TEXT in lines of at most WIDTH columns after PREFIX.
void wrap(std::ostream &out, const std::string &prefix, const std::string &text, size_t width)
{
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t sp = text.find(' ', pos);
    std::string word = text.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
    pos = sp == std::string::npos ? text.size() : sp + 1;
    // The 1 is the blank before the word. A word wider than the limit is not split: it goes on a
    // line of its own that runs over.
    if (!line.empty() && prefix.size() + line.size() + 1 + word.size() > width) {
      out << prefix << line << "\n";
      line.clear();
    }
    // Two blanks in a row yield an empty word, which keeps the double blank inside a line.
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty())
    out << prefix << line << "\n";
}

std::string range_note(const SettingInfo &s)
{
  // Only numbers have a range. The text starts with a blank because it is appended straight to the
  // description: 1 to 60 gives " Range 1 to 60."
  if (s.type != SettingType::Int)
    return "";
  return " Range " + std::to_string(s.min) + " to " + std::to_string(s.max) + ".";
}

const char *type_name(SettingType t)
{
  // Without a default label, a compiler that warns about unhandled enumerators points here when
  // SettingType grows.
  switch (t) {
    case SettingType::String: return "text";
    case SettingType::Path: return "path";
    case SettingType::Int: return "number";
    case SettingType::Enum: return "choice";
    case SettingType::Bool: return "yes or no";
  }
  return "";
}

// Text safe in a roff line: backslashes and hyphens as roff wants them.
std::string roff(const std::string &s)
{
  std::string r;
  for (char c : s) {
    if (c == '\\')
      r += "\\e";
    else if (c == '-')
      r += "\\-";
    else
      r += c;
  }
  // roff takes a line that starts with a dot or an apostrophe as a request and would swallow the
  // text; \& has no width and hides that first character.
  if (!r.empty() && (r[0] == '.' || r[0] == '\''))
    r.insert(0, "\\&");
  return r;
}

} // namespace

void write_sample(std::ostream &out)
{
  out << "# cinetrove-search.conf: settings of Cinetrove's search script and IMDb engine.\n"
         "#\n"
         "# Read by cinetrove-imdb and cinetrove-lookup from $CINETROVE_CONF, else\n"
         "# /etc/vdr/cinetrove-search.conf. One `key = value` a line; `#` starts a\n"
         "# comment. Every key is optional: the values shown commented out are the\n"
         "# defaults. `cinetrove-imdb check` tells what is wrong with the file.\n";
  const char *section = nullptr;
  for (const SettingInfo &s : settings_table()) {
    // Compares the text, not the pointers. The rows of a section must stand together in the table,
    // or its heading is printed again.
    if (!section || std::string(section) != s.section) {
      section = s.section;
      std::string head = "# --- " + std::string(section) + " ";
      // Dashes fill the heading up to kWidth: a section name of 10 letters makes a head of 17
      // columns and gets 62 dashes. A head that is already too long still gets 3.
      out << "\n" << head << std::string(head.size() < kWidth ? kWidth - head.size() : 3, '-') << "\n";
    }
    out << "\n";
    wrap(out, "# ", s.description + range_note(s), kWidth - 3);
    // An unset default prints "#name =" with no blank at the end. The test reads the first
    // character, so def may be empty but not null.
    out << "#" << s.name << " =" << (*s.def ? " " : "") << s.def << "\n";
  }
}

void write_man_page(std::ostream &out)
{
  out << ".TH CINETROVE-SEARCH.CONF 5 \"\" \"Cinetrove\" \"File formats\"\n"
         ".SH NAME\n"
         "cinetrove-search.conf \\- settings of Cinetrove's search script and IMDb engine\n"
         ".SH SYNOPSIS\n"
         ".I /etc/vdr/cinetrove-search.conf\n"
         ".SH DESCRIPTION\n"
         ".B cinetrove-imdb\n"
         "and\n"
         ".B cinetrove-lookup\n"
         "read their settings from the file named by\n"
         ".BR \\-\\-config ,\n"
         "else from\n"
         ".BR $CINETROVE_CONF ,\n"
         "else from\n"
         ".IR /etc/vdr/cinetrove-search.conf .\n"
         "Where only the file's old name\n"
         ".I /etc/vdr/cinetrove.conf\n"
         "exists, that one is read, with a note to rename it.\n"
         ".PP\n"
         "One\n"
         ".I key\n"
         "=\n"
         ".I value\n"
         "a line;\n"
         ".B #\n"
         "starts a comment. Every key is optional, and an empty value stands for the default.\n"
         "Unknown keys, malformed lines and bad values are skipped or replaced by a sound value;\n"
         "a lookup or an update says so in one line on its standard error, and\n"
         ".B cinetrove-imdb check\n"
         "lists them all.\n"
         ".SH SETTINGS\n";
  const char *section = nullptr;
  for (const SettingInfo &s : settings_table()) {
    if (!section || std::string(section) != s.section) {
      section = s.section;
      out << ".SS " << roff(section) << "\n";
    }
    // .TP takes the next line, the name in bold, as the tag and sets what follows as its indented
    // body.
    out << ".TP\n.B " << s.name << "\n(" << type_name(s.type);
    if (s.type == SettingType::Int)
      out << ", " << s.min << " to " << s.max;
    out << "; default: " << (*s.def ? roff(s.def) : "unset") << ")\n" << roff(s.description) << "\n";
  }
  out << ".SH FILES\n"
         ".TP\n"
         ".I /etc/vdr/cinetrove-search.conf\n"
         "The settings.\n"
         ".TP\n"
         ".I /etc/vdr/cinetrove.overrides\n"
         "Corrections for titles the matching gets wrong.\n"
         ".SH SEE ALSO\n"
         ".BR cinetrove-imdb (1)\n";
}

} // namespace cinetrove
