/*
 * helpers.c: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#include "helpers.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vdr/keys.h>

std::string ShellQuote(const char *s)
{
  std::string q = "'";
  for (; s && *s; s++) {
      if (*s == '\'')
         q += "'\\''";
      else
         q += *s;
      }
  q += "'";
  return q;
}

const char *ModeKeyword(int Live, int GetImages)
{
  if (Live == 1)
     return GetImages ? "VDRPLUGIN_LIVE" : "VDRPLUGIN_LIVE_NOIMG";
  return GetImages ? "VDRPLUGIN" : "VDRPLUGIN_NOIMG";
}

int ParseSetupValue(const char *Value)
{
  if (!Value)
     return 0;
  errno = 0;
  long v = strtol(Value, NULL, 10);
  if (v > INT_MAX)
     return INT_MAX;
  if (v < INT_MIN)
     return INT_MIN;
  return int(v);
}

void CopyImagesDir(char *Dest, const char *Source)
{
  size_t n = Source ? strnlen(Source, IMAGESDIRMAX) : 0;
  memcpy(Dest, Source, n);
  Dest[n] = 0;
}

eScriptOutcome ScriptOutcome(int Status)
{
  if (Status == -1 || !WIFEXITED(Status))
     return soNoData;
  int Exit = WEXITSTATUS(Status);
  if (Exit == 1)
     return soNoData;
  if (Exit == 2)
     return soMPlayer;
  // 126: found but not executable, 127: not found, 128 + N: the shell saw
  // the script die of signal N, 255: the child could not exec the shell
  if (Exit >= 126)
     return soNoData;
  return soAnswer;
}

bool ReadResultFile(const char *FileName, std::string &Text)
{
  int fd = open(FileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
     return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Text.clear();
  while (ok) {
        char buf[4096];
        ssize_t r = read(fd, buf, sizeof(buf));
        if (r > 0)
           Text.append(buf, r);
        else if (r == 0)
           break;
        else if (errno != EINTR)
           ok = false;
        }
  close(fd);
  return ok;
}

bool ScrollKey(int Key, bool &Up, bool &Page)
{
  switch (Key) {
    case kUp:    case kUp | k_Repeat:
    case kDown:  case kDown | k_Repeat:
    case kLeft:  case kLeft | k_Repeat:
    case kRight: case kRight | k_Repeat: {
         int k = Key & ~k_Repeat;
         Up = k == kUp || k == kLeft;
         Page = k == kLeft || k == kRight;
         return true;
         }
    default: return false;
    }
}

void HelpTexts(const char *PrevName, const char *NextName, bool EventToggle, bool MayToggle, const char *Texts[4])
{
  Texts[0] = PrevName ? PrevName : "";
  Texts[1] = EventToggle && MayToggle ? "<<" : "";
  Texts[2] = !EventToggle && MayToggle ? ">>" : "";
  Texts[3] = NextName ? NextName : "";
}
