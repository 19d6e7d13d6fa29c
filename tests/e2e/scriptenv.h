// scriptenv.h: what the fake cinetrove.sh saw of its environment, and what
// the plugin shows while it runs

#ifndef CINETROVE_E2E_SCRIPTENV_H
#define CINETROVE_E2E_SCRIPTENV_H

#include "harness.h"

#include <cstring>
#include <map>

namespace e2e {

using Vars = std::map<std::string, std::string>;

// The plugin's own variables in the environment of fake call n (from 1),
// byte for byte.
inline Vars ScriptVars(const Vdr &vdr, int n)
{
  static const char *const names[] = {"CINETROVE_SHORTTEXT", "CINETROVE_DESCRIPTION", "CINETROVE_DURATION",
                                      "CINETROVE_START", "CINETROVE_CHANNEL", "CINETROVE_CHOICE",
                                      "CINETROVE_DEADLINE_MS", "CINETROVE_MOVIEDATA", "CINETROVE_IMG",
                                      "CINETROVE_PROC", "CINETROVE_CONF"};
  Vars r;
  std::string raw = ReadFile(vdr.FakeDir() + "/env." + std::to_string(n));
  for (size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
    std::string entry = raw.substr(start, end - start);
    size_t eq = entry.find('=');
    for (const char *name : names)
      if (entry.compare(0, eq, name) == 0 && eq == strlen(name))
        r[name] = entry.substr(eq + 1);
  }
  return r;
}

// The folder the plugin answers through with its own script.
inline std::string PrivateDir(const Vdr &vdr)
{
  return vdr.Dir() + "/cache/plugins/cinetrove";
}

// The variables every run of the plugin's script gets besides the context.
inline Vars Always(const Vdr &vdr)
{
  return {{"CINETROVE_DEADLINE_MS", "20000"},
          {"CINETROVE_MOVIEDATA", PrivateDir(vdr) + "/moviedata"},
          {"CINETROVE_IMG", PrivateDir(vdr) + "/img.jpg"}};
}

// The context of a broadcast event on a channel, as the script gets it.
inline Vars ContextOf(const Vdr &vdr, const EpgEvent &e, const std::string &channel)
{
  Vars v = Always(vdr);
  if (!e.shortText.empty())
    v["CINETROVE_SHORTTEXT"] = e.shortText;
  if (!e.description.empty())
    v["CINETROVE_DESCRIPTION"] = e.description;
  v["CINETROVE_DURATION"] = std::to_string(e.duration);
  v["CINETROVE_START"] = std::to_string((long)e.start);
  v["CINETROVE_CHANNEL"] = channel;
  return v;
}

inline Vars With(Vars v, const std::string &name, const std::string &value)
{
  v[name] = value;
  return v;
}

// Whether a message with this text was shown in these record lines.
inline bool Shown(const std::vector<RecLine> &lines, const std::string &text)
{
  for (const RecLine &l : lines)
    if ((l.kind == "menu.SetMessage" || l.kind == "message.SetMessage") && !l.IsNull(1) && l.F(1) == text)
      return true;
  return false;
}

// The hook count of vdr's main thread (the test plugin's MainThreadHook).
inline unsigned long MainLoopTurns(Vdr &vdr)
{
  std::string s = vdr.State();
  size_t p = s.find("hooks=");
  return p == std::string::npos ? 0 : std::stoul(s.substr(p + 6));
}

} // namespace e2e

#endif
