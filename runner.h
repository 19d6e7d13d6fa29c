/*
 * runner.h: A plugin for the Video Disk Recorder
 *
 * See the README file for copyright information and how to reach the author.
 */

#ifndef __CINETROVE_RUNNER_H
#define __CINETROVE_RUNNER_H

#include <string>
#include <utility>
#include <vector>

// Runs the search script with an environment of its own. VDR is
// multithreaded, so its own environment is never changed: the child gets a
// list built before the fork.

typedef std::vector<std::pair<std::string, std::string> > tScriptValues;

extern const char *const ScriptVariables[];
    ///< The variables the plugin owns in the script's environment, NULL
    ///< terminated. They are always removed from what VDR passes on, set or
    ///< not, so nothing in VDR's own environment can steer a lookup.

std::vector<std::string> ScriptEnvironment(const char *const *Environ, const tScriptValues &Values);
    ///< Returns Environ without the entries of ScriptVariables, followed by
    ///< Values as NAME=value. Values must only name ScriptVariables.

enum { SCRIPTBOUNDMS = 20000 };

struct tScriptRun {
  int status;       ///< the raw wait status, -1 when the script could not be started
  bool timedOut;    ///< the bound was reached and the script's process group ended
  };

tScriptRun RunScriptCommand(const char *Command, const std::vector<std::string> &Env, int BoundMs = SCRIPTBOUNDMS, int GraceMs = 1000);
    ///< Runs "/bin/sh -c Command" with exactly Env as its environment, in a
    ///< process group of its own and with no descriptor above 2, and waits
    ///< for it. Past BoundMs the whole group gets SIGTERM, and SIGKILL
    ///< GraceMs later if the shell has not ended by then.

#endif //__CINETROVE_RUNNER_H
