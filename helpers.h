/*
 * helpers.h: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#ifndef __CINETROVE_HELPERS_H
#define __CINETROVE_HELPERS_H

#include <deque>
#include <map>
#include <string>

// Pure helpers of the lookup and the page. They know no VDR objects, so
// they can be tested on their own.

std::string ShellQuote(const char *s);
    ///< Returns s in single quotes for /bin/sh, each embedded single quote
    ///< written as '\''. The shell hands the result to a command as one
    ///< argument, byte for byte, whatever s contains. NULL gives ''.

const char *ModeKeyword(int Live, int GetImages);
    ///< The keyword that tells the search script what kind of lookup this is.

int ParseSetupValue(const char *Value);
    ///< The leading base-10 number of Value, clamped to the range of int;
    ///< 0 when there is none.

void CopyImagesDir(char *Dest, const char *Source);
    ///< Copies at most IMAGESDIRMAX characters of Source into Dest, which
    ///< must hold IMAGESDIRMAX + 1 characters.

enum { IMAGESDIRMAX = 255 };

enum eScriptOutcome {
  soNoData,      ///< nothing found, or the script could not run at all
  soMPlayer,     ///< the script reports that MPlayer is playing
  soAnswer,      ///< the answer is waiting in the result file
  };

eScriptOutcome ScriptOutcome(int Status);
    ///< Classifies the wait status of the shell that ran the script.
    ///< A shell that could not start the script (exit status 126 or 127),
    ///< a failed fork or exec (-1, or 255 from the child) and a script ended
    ///< by a signal (the shell itself, or 128 + N as the shell reports it)
    ///< all count as no data, so no half-written result is ever shown.

enum { DESCRIPTIONMAX = 8192, ANSWERMAX = 1024 * 1024 };

bool CutUtf8(std::string &Text, size_t Max);
    ///< Cuts Text to at most Max bytes, never inside a UTF-8 character.
    ///< Returns true if anything was cut.

void ReplaceNul(std::string &Text);
    ///< Replaces every NUL byte with a blank, so the whole text shows.

bool IsCinetroveAnswer(const char *Text);
    ///< Tells whether Text is an answer the search engine wrote: its last
    ///< line (trailing newlines aside) begins with "IMDb: tt" or "IMDb · ".

bool ReadResultFile(const char *FileName, std::string &Text, bool *Cut = NULL);
    ///< Reads FileName into Text, at most ANSWERMAX bytes (cut at a
    ///< character boundary, *Cut tells), with every NUL byte as a blank.
    ///< Refuses (returns false) a symbolic link, anything that is not a
    ///< regular file and a file whose owner is not our effective user. It
    ///< never blocks, whatever FileName is.

bool FilePicture(const char *Source, const char *Dir, int CopyId, int MoveId);
    ///< Files the picture Source in Dir as mv would, as MoveId.jpg, first
    ///< copying it to CopyId.jpg unless CopyId is 0. Source is taken only
    ///< under the rules of ReadResultFile; each target is written to a new
    ///< file and renamed into place, so no link in Dir is followed. Returns
    ///< whether the move succeeded; when it did not, Dir/999999.jpg is
    ///< removed.

bool PreparePrivateDir(const char *Dir);
    ///< Tells whether Dir is a directory (not a link) of our effective user
    ///< that nobody else can use: mode 0700. A directory of ours that
    ///< others can read but not write is narrowed to 0700 first.

// The broadcasters' texts of events whose description Cinetrove replaced,
// so that a later lookup of the same event hands on the broadcaster's text
// and not its own earlier answer. Keeps at most Max events, forgetting the
// oldest first.
class cBroadcastTexts {
private:
  struct tEntry {
    bool known;
    std::string broadcast;
    std::string answer;
    };
  size_t max;
  std::map<std::string, tEntry> entries;
  std::deque<std::string> order;
public:
  cBroadcastTexts(size_t Max = 1000) { max = Max; }
  void Remember(const std::string &Key, const char *Broadcast, const char *Answer);
      ///< Broadcast (NULL: none) was the text of event Key before Answer
      ///< replaced it.
  const char *Broadcast(const std::string &Key, const char *Current) const;
      ///< The broadcaster's text of event Key, whose description is now
      ///< Current: the remembered one while Current is our answer, none
      ///< (NULL) for an answer of ours from before a restart, else Current.
  size_t Count(void) const { return entries.size(); }
  };

bool ScrollKey(int Key, bool &Up, bool &Page);
    ///< Tells whether Key scrolls the information page, and which way.
    ///< Only kUp, kDown, kLeft and kRight, each with or without the repeat
    ///< flag, do.

void HelpTexts(const char *PrevName, const char *NextName, bool EventToggle, bool MayToggle, const char *Texts[4]);
    ///< Fills Texts with the red, green, yellow and blue button texts of the
    ///< information page. A missing channel name (NULL) gives "", never NULL.

#endif //__CINETROVE_HELPERS_H
