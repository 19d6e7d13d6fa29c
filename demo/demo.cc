// demo.cc: Cinetrove at work in a headless VDR
//
// Builds a small invented dataset in IMDb's file layout, indexes it with the
// real engine, starts Debian's vdr with the plugin and the real cinetrove.sh,
// loads an EPG, and then does what a viewer does with the remote control:
// Menu -> Cinetrove, then the colour keys. Each page is printed as the OSD
// would show it, with the time the lookup took.

#include "../tests/e2e/harness.h"
#include "../tests/search/fixture.h"
#include "lock.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

using namespace e2e;

namespace {

const int kWidth = 64;

void Rule(char c = '-')
{
  std::cout << '+' << std::string(kWidth, c) << "+\n";
}

// Cuts at a character boundary, counting UTF-8 sequences as one column.
std::string Fit(const std::string &s, size_t width)
{
  std::string out;
  size_t cols = 0;
  for (size_t i = 0; i < s.size() && cols < width; i++) {
    out += s[i];
    if ((s[i] & 0xC0) != 0x80 && !(i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80))
      cols++;
  }
  // finish a sequence cut in the middle
  while (out.size() < s.size() && (s[out.size()] & 0xC0) == 0x80)
    out += s[out.size()];
  size_t shown = 0;
  for (unsigned char c : out)
    if ((c & 0xC0) != 0x80)
      shown++;
  return out + std::string(width > shown ? width - shown : 0, ' ');
}

void Line(const std::string &s)
{
  std::cout << "| " << Fit(s, kWidth - 2) << " |\n";
}

void ShowPage(Vdr &vdr, const std::string &what, double ms)
{
  MenuState m = vdr.Menu();
  std::cout << "\n" << what << "  (" << long(ms) << " ms)\n";
  Rule('=');
  Line(m.title);
  Rule();
  if (m.event && m.eventCalled) {
    Line(m.event->title.value_or(""));
    std::istringstream text(m.event->description.value_or(""));
    std::string l;
    int n = 0;
    while (std::getline(text, l) && n++ < 18)
      Line(l);
  }
  else
    Line("(no event)");
  Rule();
  const char *colour[] = {"red", "green", "yellow", "blue"};
  std::string buttons;
  for (size_t i = 0; i < 4 && i < m.buttons.size(); i++)
    buttons += std::string(colour[i]) + ": " + m.buttons[i].value_or("") + "  ";
  Line(buttons);
  Rule('=');
}

// The messages and scroll calls since Mark.
void ShowMessages(Vdr &vdr, size_t mark)
{
  for (const RecLine &r : vdr.RecordSince(mark))
    if ((r.kind == "menu.SetMessage" || r.kind == "message.SetMessage") && !r.IsNull(1))
      std::cout << "  message: \"" << r.F(1) << "\"" << (r.F(0) == "3" ? " (error)" : "") << "\n";
    else if (r.kind == "menu.Scroll")
      std::cout << "  skin: Scroll(Up " << r.F(0) << ", Page " << r.F(1) << ")\n";
}

template <class F>
double Timed(F f)
{
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main()
{
  testsupport::LookupLock lock("demo");  // the lookups write the fixed /tmp paths
  VdrConfig cfg;
  cfg.language = "de_DE";
  cfg.startChannel = 5;
  cfg.logLevel = 2;
  Vdr vdr(cfg);
  std::string dir = vdr.Dir();

  std::cout << "Building the index from an invented dataset in IMDb's layout...\n";
  WriteFile(dir + "/cinetrove.conf", "database = " + fixture::standard_index() + "\nlanguage = de\nprovider = none\nchoices = " + dir + "/choices\n");
  vdr.UseRealScript(dir + "/cinetrove.conf");

  std::cout << "Starting vdr headless (" << dir << ")...\n";
  vdr.Start();
  const struct { int channel; const char *present, *following; } epg[] = {
    {4, "Das Boot", "Tagesthemen"},
    {5, "Zurück in die Zukunft", "Der Pate"},
    {6, "Leon - Der Profi", "Halloween (2018)"},
  };
  for (const auto &e : epg) {
    std::vector<EpgEvent> events = PresentAndFollowing(1000 * e.channel, e.present, e.following);
    for (EpgEvent &ev : events)
      ev.description = "Die Beschreibung des Senders.";
    vdr.PutEpg(e.channel, events);
    std::cout << "  EPG " << ChannelByNumber(e.channel).name << ": now \"" << e.present << "\", next \"" << e.following << "\"\n";
  }
  vdr.SwitchChannel(5);

  const struct { const char *keys, *what; } steps[] = {
    {"", "Main menu -> Cinetrove on channel 5"},
    {"Yellow", "Yellow: the following event"},
    {"Blue", "Blue: one channel up (the following event there)"},
    {"Green", "Green: back to the present event"},
    {"Red", "Red: one channel down"},
    {"Red", "Red: one channel down again"},
    {"1", "1: the viewer means the film, not the series (the choice is kept)"},
    {"1", "1 on the chosen page: back to the series (the choice is undone)"},
    {"Yellow", "Yellow: the following event, which IMDb does not know"},
    {"Down Down Right", "Down, Down, Right: the text scrolls"},
  };
  for (const auto &s : steps) {
    size_t mark = vdr.Mark();
    double ms = Timed([&] {
      if (*s.keys)
        vdr.Keys(s.keys);
      else
        vdr.OpenCinetrove();
    });
    ShowPage(vdr, s.what, ms);
    ShowMessages(vdr, mark);
  }
  bool healthy = vdr.Alive() && vdr.Stderr().find("invalid lock sequence") == std::string::npos;
  int status = vdr.Stop();
  std::cout << "\nvdr " << (healthy ? "ran throughout" : "had a problem") << " and ended with status " << status << ".\n";
  return healthy && status == 0 ? 0 : 1;
}
