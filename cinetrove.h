/*
 * cinetrove.h: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#ifndef __CINETROVE_H
#define __CINETROVE_H

#include <vdr/channels.h>
#include <vdr/epg.h>
#include <vdr/menuitems.h>
#include <vdr/osdbase.h>
#include <vdr/plugin.h>
#include <vdr/tools.h>
#include "runner.h"

struct tTarget;

// --- cCinetrove ------------------------------------------------------------

class cCinetrove {
  // One lookup: the constructor finds what is being watched, runs the
  // search script on its title and leaves the result in the search state.
private:
  int searchChannel;          // number of the channel looked up, 0 in the replay case
  cString replayFileName;     // the recording being replayed, or NULL
  tEventID sourceEventId;     // broadcast event a substitute was copied from, or 0
  int choice;                 // the digit the viewer pressed, -1 for none
  tScriptValues context;      // what the script learns about the programme
  bool hasBroadcast;          // the broadcaster's text, as handed to the script
  std::string broadcast;
  void SetContext(const char *ShortText, const char *Description, int Duration, time_t Start, const char *Channel);
  void GetTitle(const tTarget *Again);
  void GetReplayTitle(void);
  void RunScript(void);
  void NoData(void);
  void FileImage(const char *Image);
public:
  cCinetrove(int Choice = -1);
      ///< With a Choice (0-9) it looks up the programme on the page again
      ///< and hands the digit to the script.
  };

// --- cCinetroveDisplay -----------------------------------------------------

class cCinetroveDisplay : public cOsdMenu {
  // The information page. It shows what the search state holds and steps
  // through channels and events with the colour keys.
private:
  char *helpTexts[4];         // SetHelp() keeps the pointers, so the page owns them
  void SetHelpTexts(const char *Texts[4]);
  void Lookup(int Choice = -1);
public:
  cCinetroveDisplay(void);
  virtual ~cCinetroveDisplay() override;
  virtual eOSState ProcessKey(eKeys Key) override;
  virtual void Display(void) override;
  };

// --- cMenuSetupCinetrove ---------------------------------------------------

class cMenuSetupCinetrove : public cMenuSetupPage {
protected:
  virtual void Store(void) override;
public:
  cMenuSetupCinetrove(void);
  virtual ~cMenuSetupCinetrove() override;
  };

// --- cPluginCinetrove ------------------------------------------------------

class cPluginCinetrove : public cPlugin {
private:
  bool imagesDirSet;
public:
  cPluginCinetrove(void);
  virtual ~cPluginCinetrove() override;
  virtual const char *Version(void) override;
  virtual const char *Description(void) override;
  virtual const char *CommandLineHelp(void) override;
  virtual bool ProcessArgs(int argc, char *argv[]) override;
  virtual bool Start(void) override;
  virtual void Housekeeping(void) override;
  virtual const char *MainMenuEntry(void) override;
  virtual cOsdObject *MainMenuAction(void) override;
  virtual cMenuSetupPage *SetupMenu(void) override;
  virtual bool SetupParse(const char *Name, const char *Value) override;
  virtual cString SVDRPCommand(const char *Command, const char *Option, int &ReplyCode) override;
  };

#endif //__CINETROVE_H
