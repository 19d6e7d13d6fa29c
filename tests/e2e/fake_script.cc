// fake_script.cc: the stand-in cinetrove.sh on vdr's PATH, its control
// directory, and the real script in its place

#include "harness.h"

#include <unistd.h>

namespace e2e {

// A call of 0 writes the plain name; another number is appended after a dot, so name "moviedata"
// with call 2 gives moviedata.2.
void Vdr::FakeSet(const std::string &name, const std::string &bytes, int call)
{
  WriteFile(FakeDir() + "/" + name + (call ? "." + std::to_string(call) : ""), bytes);
}

void Vdr::FakeClear(const std::string &name, int call)
{
  unlink((FakeDir() + "/" + name + (call ? "." + std::to_string(call) : "")).c_str());
}

void Vdr::FakeReset()
{
  RemoveTree(FakeDir());
  MakeDir(FakeDir());
}

std::vector<std::vector<std::string>> Vdr::FakeCalls() const
{
  std::vector<std::vector<std::string>> r;
  // Reads call.1, call.2 and so on; the first number without a file ends the list, so files after
  // a gap are not seen.
  for (int n = 1;; n++) {
    bool exists;
    std::string raw = ReadFile(FakeDir() + "/call." + std::to_string(n), &exists);
    if (!exists)
      break;
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends in a NUL: "a\0\0" gives "a" and an empty argument, and bytes after the
    // last NUL are dropped.
    for (size_t i = 0; i < raw.size(); i++) {
      if (raw[i] == '\0') {
        args.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    r.push_back(args);
  }
  return r;
}

void Vdr::UseRealScript(const std::string &conf)
{
  std::string wrapper = dir + "/bin/cinetrove.sh";
  unlink(wrapper.c_str());  // the link to the fake
  WriteExecutable(wrapper, "#!/bin/sh\nCINETROVE_CONF=" + ShellWord(conf) + " PATH=" + ShellWord(TopDir() + "/search") +
                  ":\"$PATH\" exec " + ShellWord(TopDir() + "/search/cinetrove.sh") + " \"$@\"\n");
}

} // namespace e2e
