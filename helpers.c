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

bool CutUtf8(std::string &Text, size_t Max)
{
  if (Text.size() <= Max)
     return false;
  size_t n = Max;
  // back over at most three continuation bytes to the start of the character
  for (int i = 0; i < 3 && n > 0 && (Text[n] & 0xC0) == 0x80; i++)
      n--;
  if ((Text[n] & 0xC0) == 0x80)
     n = Max; // not UTF-8 here: cut where the limit is
  Text.resize(n);
  return true;
}

void ReplaceNul(std::string &Text)
{
  for (char &c : Text) {
      if (c == '\0')
         c = ' ';
      }
}

bool IsCinetroveAnswer(const char *Text)
{
  if (!Text)
     return false;
  size_t End = strlen(Text);
  while (End > 0 && (Text[End - 1] == '\n' || Text[End - 1] == '\r'))
        End--;
  size_t Start = End;
  while (Start > 0 && Text[Start - 1] != '\n')
        Start--;
  std::string Last(Text + Start, End - Start);
  for (const char *Prefix : { "IMDb: tt", "IMDb \xc2\xb7 " }) {
      if (Last.compare(0, strlen(Prefix), Prefix) == 0)
         return true;
      }
  return false;
}

// Opens FileName for reading only if it is a regular file of our own
// effective user. Never follows a link and never waits for a writer.
static int OpenOwnFile(const char *FileName)
{
  int fd = open(FileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
     return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
     close(fd);
     return -1;
     }
  return fd;
}

bool ReadResultFile(const char *FileName, std::string &Text, bool *Cut)
{
  Text.clear();
  if (Cut)
     *Cut = false;
  int fd = OpenOwnFile(FileName);
  if (fd < 0)
     return false;
  bool ok = true;
  // one byte more than the cap tells whether there was more
  while (Text.size() <= ANSWERMAX) {
        char buf[65536];
        ssize_t r = read(fd, buf, sizeof(buf));
        if (r > 0)
           Text.append(buf, r);
        else if (r == 0)
           break;
        else if (errno != EINTR) {
           ok = false;
           break;
           }
        }
  close(fd);
  if (!ok) {
     Text.clear();
     return false;
     }
  bool WasCut = CutUtf8(Text, ANSWERMAX);
  if (Cut)
     *Cut = WasCut;
  ReplaceNul(Text);
  return true;
}

static bool WriteAll(int fd, const char *Data, size_t Size)
{
  while (Size > 0) {
        ssize_t w = write(fd, Data, Size);
        if (w < 0 && errno == EINTR)
           continue;
        if (w <= 0)
           return false;
        Data += w;
        Size -= w;
        }
  return true;
}

// Writes all of Source (from its start) to Dir/Id.jpg through a new file
// renamed into place, so an entry already there is replaced, never followed.
static bool CopyInto(int Source, const std::string &Dir, int Id)
{
  if (lseek(Source, 0, SEEK_SET) != 0)
     return false;
  std::string Target = Dir + "/" + std::to_string(Id) + ".jpg";
  std::string Temp = Target + ".XXXXXX";
  int fd = mkostemp(&Temp[0], O_CLOEXEC);
  if (fd < 0)
     return false;
  bool ok = fchmod(fd, 0644) == 0;
  while (ok) {
        char buf[65536];
        ssize_t r = read(Source, buf, sizeof(buf));
        if (r == 0)
           break;
        if (r < 0 && errno == EINTR)
           continue;
        ok = r > 0 && WriteAll(fd, buf, r);
        }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(Temp.c_str(), Target.c_str()) == 0;
  if (!ok)
     unlink(Temp.c_str());
  return ok;
}

bool FilePicture(const char *Source, const char *Dir, int CopyId, int MoveId)
{
  int fd = OpenOwnFile(Source);
  if (fd >= 0 && CopyId)
     CopyInto(fd, Dir, CopyId);
  bool Moved = fd >= 0 && CopyInto(fd, Dir, MoveId) && unlink(Source) == 0;
  if (fd >= 0)
     close(fd);
  if (!Moved)
     unlink((std::string(Dir) + "/999999.jpg").c_str());
  return Moved;
}

bool PreparePrivateDir(const char *Dir)
{
  int fd = Dir ? open(Dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0)
     return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
  if (ok && (st.st_mode & 07777) != 0700)
     ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

void cBroadcastTexts::Remember(const std::string &Key, const char *Broadcast, const char *Answer)
{
  auto it = entries.find(Key);
  if (it == entries.end()) {
     it = entries.emplace(Key, tEntry()).first;
     order.push_back(Key);
     }
  it->second.known = Broadcast != NULL;
  it->second.broadcast = Broadcast ? Broadcast : "";
  it->second.answer = Answer ? Answer : "";
  while (entries.size() > max) {
        entries.erase(order.front());
        order.pop_front();
        }
}

const char *cBroadcastTexts::Broadcast(const std::string &Key, const char *Current) const
{
  auto it = entries.find(Key);
  if (it != entries.end() && it->second.answer == (Current ? Current : ""))
     return it->second.known ? it->second.broadcast.c_str() : NULL;
  if (IsCinetroveAnswer(Current))
     return NULL;
  return Current;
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
