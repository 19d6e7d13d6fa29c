// fixtures.h: what the bench puts into a vdr: channels, EPG events and
// recordings

#ifndef CINETROVE_E2E_FIXTURES_H
#define CINETROVE_E2E_FIXTURES_H

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A fixture channel of channels.conf: numbers 1-6 and, after a gap, 8-9.
struct Channel {
  int number;
  std::string name;
  std::string id;   // tChannelID as text, for PUTE
};
const std::vector<Channel> &Channels();
const Channel &ChannelByNumber(int number);
std::string ChannelsConf();   // channels.conf with a ":@8" group before 8

struct EpgEvent {
  unsigned id;
  time_t start;
  int duration;
  std::string title;                    // "": no T line
  std::string shortText;
  std::string description;              // newlines allowed
  std::vector<std::string> components;  // X lines: "2 03 deu stereo"
};

// A present event (started 10 minutes ago) and a following one.
std::vector<EpgEvent> PresentAndFollowing(unsigned firstId, const std::string &presentTitle, const std::string &followingTitle);

// The channel's events in epg.data form, "C ..." to "c", for PUTE.
std::string EpgData(const Channel &channel, const std::vector<EpgEvent> &events);

// The standard EPG: these channels (all but 3) carry "Present N" (ID 100 * N)
// and "Following N" (100 * N + 1).
const std::vector<int> &StandardEpgChannels();

struct Recording {
  std::string name;                  // directory under the video dir
  std::optional<std::string> title;  // nullopt: the info file has no T line
  std::string shortText;
  std::string description;
  std::vector<std::string> components;
};

// Writes recording number n (0, 1, ...; one minute apart) under videoDir:
// info file, a short transport stream and its index, enough to replay.
void WriteRecording(const std::string &videoDir, const Recording &recording, int n);

} // namespace e2e

#endif
