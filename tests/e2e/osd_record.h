// osd_record.h: the record the test plugin's skin and status monitor write,
// and the syslog lines the shim writes, read back for the tests

#ifndef CINETROVE_E2E_OSD_RECORD_H
#define CINETROVE_E2E_OSD_RECORD_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Field = std::optional<std::string>; // std::nullopt: the call got NULL

// One line of the record: the call's name and its fields.
struct RecLine {
  std::string kind;
  std::vector<Field> fields;
  std::string F(size_t i) const;  // field i, "" when null or missing
  bool IsNull(size_t i) const;
};

std::vector<RecLine> ParseRecord(const std::string &text);
std::string Unescape(const std::string &s, bool *isNull = nullptr);

// What the skin's menu display shows, rebuilt from the record.
struct EventShown {
  Field title, shortText, description;
  unsigned long id = 0;
  long start = 0;
  int duration = 0;
  std::string components;
};

struct MenuState {
  bool open = false;
  std::string title;
  std::vector<std::string> items;          // by index, since the last Clear
  int current = -1;
  std::vector<Field> buttons;              // last SetButtons (4 fields)
  bool eventCalled = false;                // SetEvent since the last Clear
  std::optional<EventShown> event;         // its event, nullopt for NULL
};

MenuState MenuFromRecord(const std::vector<RecLine> &record);

// Menu item text without VDR's hotkey prefix (" 1 Schedule" -> "Schedule").
std::string ItemLabel(const std::string &text);

// The shim's "priority<TAB>message" lines, without VDR's "[tid] " prefix.
std::vector<std::pair<int, std::string>> ParseSyslog(const std::string &text);

} // namespace e2e

#endif
