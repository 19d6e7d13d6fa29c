// osd_record.cc: reading the OSD record and the syslog, and the menu
// helpers that steer by what the record shows

#include "harness.h"

#include <cstdlib>
#include <stdexcept>

namespace e2e {

namespace {

// Complete lines only: a partial last line is still being written.
std::vector<std::string> Lines(const std::string &text)
{
  // What follows the last newline is dropped: "a\nb\nc" gives "a" and "b". An empty line in
  // between stays as "", and text without a newline gives an empty vector.
  std::vector<std::string> r;
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    r.push_back(text.substr(start, nl - start));
  return r;
}

EventShown ShownEvent(const RecLine &l)
{
  // The line must have at least three fields: 0 to 2 are indexed directly so that a NULL stays
  // nullopt instead of becoming "". The numbers go through F(), so a missing or null one reads as
  // 0.
  EventShown e;
  e.title = l.fields[0];
  e.shortText = l.fields[1];
  e.description = l.fields[2];
  e.id = strtoul(l.F(3).c_str(), nullptr, 10);
  e.start = atol(l.F(4).c_str());
  e.duration = atoi(l.F(5).c_str());
  e.components = l.F(6);
  return e;
}

} // namespace

// Only a field that is exactly \N stands for NULL; within longer text \N falls to the default case
// and gives "N". A doubled backslash also ends there and gives one backslash, and a lone backslash
// at the end is kept.
std::string Unescape(const std::string &s, bool *isNull)
{
  if (isNull)
    *isNull = s == "\\N";
  if (s == "\\N")
    return "";
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      switch (c) {
        case 't': r += '\t'; break;
        case 'n': r += '\n'; break;
        case 'r': r += '\r'; break;
        default: r += c;
      }
    } else
      r += s[i];
  }
  return r;
}

std::string RecLine::F(size_t i) const
{
  return i < fields.size() && fields[i] ? *fields[i] : "";
}

bool RecLine::IsNull(size_t i) const
{
  // True only for a field that is present and null. A missing field gives false, although F()
  // returns "" for both.
  return i < fields.size() && !fields[i];
}

std::vector<RecLine> ParseRecord(const std::string &text)
{
  std::vector<RecLine> r;
  for (const std::string &line : Lines(text)) {
    // The split has to come before unescaping: a tab inside a value is still the two characters \t
    // here and can't be taken for a separator.
    std::vector<std::string> parts = testsupport::SplitTabs(line);
    RecLine l;
    l.kind = parts[0];
    for (size_t i = 1; i < parts.size(); i++) {
      bool null;
      std::string v = Unescape(parts[i], &null);
      l.fields.push_back(null ? Field() : Field(v));
    }
    r.push_back(l);
  }
  return r;
}

// Replays the record from its first line, so later lines override earlier ones and the result is
// the state after the last complete line. Kinds not named here are skipped.
MenuState MenuFromRecord(const std::vector<RecLine> &record)
{
  MenuState m;
  for (const RecLine &l : record) {
    if (l.kind == "menu.Open") {
      m = MenuState();
      m.open = true;
    } else if (l.kind == "menu.Close")
      m = MenuState();
    else if (l.kind == "menu.Clear") {
      // Clear empties only the content; title, buttons and the open flag live on until they are
      // set again or the menu is opened or closed.
      m.items.clear();
      m.current = -1;
      m.eventCalled = false;
      m.event.reset();
    } else if (l.kind == "menu.SetTitle")
      m.title = l.F(0);
    else if (l.kind == "menu.SetButtons")
      m.buttons = l.fields;
    else if (l.kind == "menu.SetItem") {
      size_t i = atoi(l.F(1).c_str());
      // Items may come in any order: index 2 arriving first makes three items, with 0 and 1 empty
      // until their own lines come. A repeated index overwrites the text.
      if (m.items.size() <= i)
        m.items.resize(i + 1);
      m.items[i] = l.F(0);
      // A line without the mark leaves current alone, so it doesn't matter whether the old item is
      // redrawn before or after the new one.
      if (l.F(2) == "1")
        m.current = int(i);
    } else if (l.kind == "menu.SetEvent") {
      m.eventCalled = true;
      // A single null field is SetEvent with NULL. An event whose title is null has further fields
      // and is still kept as an event.
      if (l.IsNull(0) && l.fields.size() == 1)
        m.event.reset();
      else
        m.event = ShownEvent(l);
    }
  }
  return m;
}

std::string ItemLabel(const std::string &text)
{
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos)
    return "";
  size_t j = i;
  // Digits count as a hotkey only when a space follows them: "10vor10" and a bare "7" stay whole,
  // while "12 Monkeys" loses its number.
  while (j < text.size() && isdigit((unsigned char)text[j]))
    j++;
  if (j > i && j < text.size() && text[j] == ' ')
    return text.substr(j + 1);
  return text.substr(i);
}

std::vector<std::pair<int, std::string>> ParseSyslog(const std::string &text)
{
  std::vector<std::pair<int, std::string>> r;
  for (const std::string &line : Lines(text)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
      continue;
    // Split at the first tab, then unescape, so later tabs belong to the message. "6\t[1234]
    // hello" becomes {6, "hello"}; a message that opens with "[" but has no "] " stays as it is.
    std::string msg = Unescape(line.substr(tab + 1));
    if (msg.size() > 1 && msg[0] == '[') {
      size_t close = msg.find("] ");
      if (close != std::string::npos)
        msg = msg.substr(close + 2);
    }
    r.push_back({atoi(line.c_str()), msg});
  }
  return r;
}

// --- Vdr: record and log -------------------------------------------------------

std::vector<RecLine> Vdr::Record() const
{
  return ParseRecord(ReadFile(dir + "/record"));
}

std::vector<RecLine> Vdr::RecordSince(size_t mark) const
{
  std::vector<RecLine> all = Record();
  // A mark beyond the end, as after the record got shorter, gives an empty result instead of an
  // iterator past the end.
  if (mark > all.size())
    mark = all.size();
  return std::vector<RecLine>(all.begin() + mark, all.end());
}

MenuState Vdr::Menu() const
{
  return MenuFromRecord(Record());
}

std::vector<std::pair<int, std::string>> Vdr::Syslog() const
{
  return ParseSyslog(ReadFile(dir + "/syslog"));
}

std::vector<std::string> Vdr::CinetroveLog() const
{
  std::vector<std::string> r;
  // The 11 is the length of "Cinetrove: ". Lines of every priority pass, and the number is put in
  // front, as in "7 Cinetrove: text".
  for (auto &l : Syslog())
    if (l.second.compare(0, 11, "Cinetrove: ") == 0)
      r.push_back(std::to_string(l.first) + " " + l.second);
  return r;
}

// --- Vdr: menus ----------------------------------------------------------------

void Vdr::CloseMenu()
{
  // The state is read again before each press, because the same key opens the main menu once
  // nothing is open.
  for (int i = 0; i < 3 && Menu().open; i++)
    Keys("Menu"); // kMenu closes any open menu, submenus included
  if (Menu().open)
    throw std::runtime_error("menu does not close");
}

void Vdr::OpenMainMenu()
{
  CloseMenu();
  Keys("Menu");
  if (!Menu().open)
    throw std::runtime_error("main menu does not open");
}

void Vdr::OpenItem(const std::string &label, bool prefix)
{
  // Steers by the recorded cursor: from item 1 to item 3 it sends "Down Down". If several labels
  // match, the last one wins.
  MenuState m = Menu();
  int target = -1;
  for (size_t i = 0; i < m.items.size(); i++) {
    std::string l = ItemLabel(m.items[i]);
    if (prefix ? l.compare(0, label.size(), label) == 0 : l == label)
      target = int(i);
  }
  if (target < 0)
    throw std::runtime_error("no menu item '" + label + "' in menu '" + m.title + "'");
  std::string keys;
  for (int i = m.current; i < target; i++)
    keys += " Down";
  for (int i = m.current; i > target; i--)
    keys += " Up";
  if (!keys.empty())
    Keys(keys.substr(1));
  // Checked before Ok so that a cursor that landed elsewhere makes the test fail here instead of
  // opening the wrong item.
  if (Menu().current != target)
    throw std::runtime_error("cursor did not reach '" + label + "'");
  Keys("Ok");
}

void Vdr::OpenCinetrove()
{
  OpenMainMenu();
  OpenItem("Cinetrove");
}

void Vdr::OpenPluginSetup(const std::string &plugin)
{
  OpenMainMenu();
  OpenItem(config.language == "de_DE" ? "Einstellungen" : "Setup");
  OpenItem("Plugins");
  // The entry goes on after the plugin's name, hence the prefix match; the " (" keeps a name from
  // matching a longer one that starts with it.
  OpenItem(plugin + " (", true);
}

} // namespace e2e
