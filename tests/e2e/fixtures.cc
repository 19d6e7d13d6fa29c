// fixtures.cc: channels, EPG events and recordings for the bench's vdr

#include "harness.h"

#include <cstdio>
#include <stdexcept>

namespace e2e {

namespace {

// Minimal MPEG-2 transport stream: PAT, PMT and a few video packets, enough
// for vdr to accept the recording for replay.
unsigned Crc32(const unsigned char *d, size_t n)
{
  // The CRC of MPEG-2 sections: it starts from all ones, takes each byte in at the top bit first,
  // and is not inverted at the end.
  unsigned crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= unsigned(d[i]) << 24;
    for (int b = 0; b < 8; b++)
      crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

std::string TsPacket(int pid, bool pusi, int cc, const std::vector<unsigned char> &payload, bool section)
{
  // Filled with 0xFF first, so whatever the payload leaves free is already stuffing. The payload
  // must fit into the 184 bytes after the header, 183 with a pointer field.
  std::string p(188, '\xff');
  p[0] = 0x47;
  // The 13-bit pid is spread over two bytes: 0x101 with pusi gives 0x41 here and 0x01 in the next
  // one.
  p[1] = char((pusi ? 0x40 : 0) | ((pid >> 8) & 0x1F));
  p[2] = char(pid & 0xFF);
  p[3] = char(0x10 | (cc & 0x0F));
  size_t o = 4;
  if (section)
    p[o++] = 0; // pointer field
  for (unsigned char c : payload)
    p[o++] = char(c);
  return p;
}

std::vector<unsigned char> WithCrc(std::vector<unsigned char> s)
{
  // Computed before the four bytes are appended, as the checksum covers the section without
  // itself; the highest byte goes first.
  unsigned c = Crc32(s.data(), s.size());
  s.push_back(c >> 24);
  s.push_back(c >> 16);
  s.push_back(c >> 8);
  s.push_back(c);
  return s;
}

std::string TsFixture()
{
  std::string ts;
  // The 13 is the section length, counted after the length field: 5 header bytes, 4 for the one
  // program and 4 of CRC. The program's entry E1 00 names pid 0x100, where the PMT follows.
  ts += TsPacket(0, true, 0, WithCrc({0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00}), true);
  ts += TsPacket(0x100, true, 0, WithCrc({0x02, 0xB0, 18, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x01, 0xF0, 0x00,
                                         0x02, 0xE1, 0x01, 0xF0, 0x00}), true);
  for (int i = 0; i < 6; i++) {
    std::vector<unsigned char> pes;
    if (i % 3 == 0)
      pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB3};
    ts += TsPacket(0x101, i % 3 == 0, i, pes, false);
  }
  return ts;
}

std::string IndexEntry(unsigned long long offset, bool independent, int fileNumber)
{
  // tIndexTs: offset:40, reserved:7, independent:1, number:16 (little endian)
  unsigned long long v = (offset & 0xFFFFFFFFFFULL) | (independent ? 1ULL << 47 : 0) | (unsigned long long)(fileNumber & 0xFFFF) << 48;
  std::string r;
  // Lowest byte first: offset 564, independent, file 1 becomes 34 02 00 00 00 80 01 00.
  for (int i = 0; i < 8; i++)
    r += char((v >> (8 * i)) & 0xFF);
  return r;
}

} // namespace

// --- channels and EPG ----------------------------------------------------------

const std::vector<Channel> &Channels()
{
  static const std::vector<Channel> list = [] {
    std::vector<Channel> l;
    // 7 is left out on purpose of the numbering: ChannelsConf() has to write a group line there,
    // and ChannelByNumber(7) throws.
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9})
      l.push_back({n, "Kanal " + std::to_string(n), "S19.2E-1-" + std::to_string(1000 + n) + "-" + std::to_string(100 + n)});
    return l;
  }();
  return list;
}

const Channel &ChannelByNumber(int number)
{
  for (const Channel &c : Channels())
    if (c.number == number)
      return c;
  throw std::runtime_error("no fixture channel " + std::to_string(number));
}

std::string ChannelsConf()
{
  std::string channels;
  int expect = 1;
  for (const Channel &c : Channels()) {
    // After channel 6 expect is 7, so channel 8 gets ":@8" in front; without it vdr would number
    // that channel 7.
    if (c.number != expect)
      channels += ":@" + std::to_string(c.number) + "\n";
    expect = c.number + 1;
    // The source and the numbers at the end must agree with Channel::id, or vdr would not find the
    // channel of an EPG entry: channel 5 has 105:1:1005 here and S19.2E-1-1005-105 as its ID.
    channels += c.name + ";Test:" + std::to_string(11000 + c.number) + ":HC34M2S0:S19.2E:27500:" + std::to_string(200 + c.number) +
                "=2:" + std::to_string(300 + c.number) + "=deu@3:0:0:" + std::to_string(100 + c.number) + ":1:" +
                std::to_string(1000 + c.number) + ":0\n";
  }
  return channels;
}

std::vector<EpgEvent> PresentAndFollowing(unsigned firstId, const std::string &presentTitle, const std::string &followingTitle)
{
  // One clock reading serves both events, so they join without a gap: the present one ends at now
  // - 600 + 3600, which is the start of the following one.
  time_t now = time(nullptr);
  return {
    {firstId, now - 600, 3600, presentTitle, "Present short", "Broadcast text of " + presentTitle, {"2 03 deu stereo"}},
    {firstId + 1, now + 3000, 3600, followingTitle, "Following short", "Broadcast text of " + followingTitle, {}},
  };
}

std::string EpgData(const Channel &c, const std::vector<EpgEvent> &events)
{
  std::string data = "C " + c.id + " " + c.name + "\r\n";
  for (const EpgEvent &e : events) {
    data += "E " + std::to_string(e.id) + " " + std::to_string((long)e.start) + " " + std::to_string(e.duration) + " 4E 0\r\n";
    if (!e.title.empty())
      data += "T " + e.title + "\r\n";
    if (!e.shortText.empty())
      data += "S " + e.shortText + "\r\n";
    if (!e.description.empty()) {
      // Works on a copy, since a raw line break would start a new line of the data and the rest of
      // the text would be taken for a tag.
      std::string d = e.description;
      for (char &ch : d)
        if (ch == '\n')
          ch = '|'; // epg.data writes line breaks as '|'
      data += "D " + d + "\r\n";
    }
    for (const std::string &x : e.components)
      data += "X " + x + "\r\n";
    data += "e\r\n";
  }
  // The lone dot that ends the input of PUTE is not part of the result.
  return data + "c\r\n";
}

const std::vector<int> &StandardEpgChannels()
{
  static const std::vector<int> channels = {1, 2, 4, 5, 6, 8, 9};
  return channels;
}

void LoadEpg(Vdr &vdr, const std::vector<int> &channels)
{
  for (int ch : channels)
    vdr.PutEpg(ch, PresentAndFollowing(100 * ch, "Present " + std::to_string(ch), "Following " + std::to_string(ch)));
}

StartedVdr::StartedVdr(VdrConfig config, const std::vector<int> &epgChannels) : Vdr(std::move(config))
{
  // vdr must be running before LoadEpg() can send anything. If either call throws, the Vdr base is
  // already complete, so its destructor still stops vdr and removes the directory.
  Start();
  LoadEpg(*this, epgChannels);
}

// --- recordings ----------------------------------------------------------------

void WriteRecording(const std::string &videoDir, const Recording &r, int n)
{
  std::string rd = videoDir + "/" + r.name;
  MakeDir(rd);
  char stamp[64];
  snprintf(stamp, sizeof(stamp), "/2020-01-01.20.%02d.5-0.rec", n);
  rd += stamp;
  MakeDir(rd);
  std::string info = "C " + ChannelByNumber(5).id + " " + ChannelByNumber(5).name + "\n";
  info += "E 4711 1577909700 1800 4E 0\n";
  // An empty title still writes a T line; leaving the line out takes nullopt.
  if (r.title)
    info += "T " + *r.title + "\n";
  if (!r.shortText.empty())
    info += "S " + r.shortText + "\n";
  if (!r.description.empty())
    info += "D " + r.description + "\n";
  for (const std::string &x : r.components)
    info += "X " + x + "\n";
  info += "F 25\nP 50\nL 99\n";
  WriteFile(rd + "/info", info);
  WriteFile(rd + "/00001.ts", TsFixture());
  WriteFile(rd + "/index", IndexEntry(0, true, 1) + IndexEntry(3 * 188, true, 1));
}

} // namespace e2e
