/*
 * helpers.h: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#ifndef __CINETROVE_HELPERS_H
#define __CINETROVE_HELPERS_H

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

bool ReadResultFile(const char *FileName, std::string &Text);
    ///< Reads the whole of FileName into Text. Refuses (returns false) a
    ///< symbolic link and anything that is not a regular file.

bool ScrollKey(int Key, bool &Up, bool &Page);
    ///< Tells whether Key scrolls the information page, and which way.
    ///< Only kUp, kDown, kLeft and kRight, each with or without the repeat
    ///< flag, do.

void HelpTexts(const char *PrevName, const char *NextName, bool EventToggle, bool MayToggle, const char *Texts[4]);
    ///< Fills Texts with the red, green, yellow and blue button texts of the
    ///< information page. A missing channel name (NULL) gives "", never NULL.

#endif //__CINETROVE_HELPERS_H
