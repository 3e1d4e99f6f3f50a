/*
 * Builds the sample board in memory from fixed tables and arithmetic, with nothing random, so the
 * same host directory gives the same content on each run. The position of a conference in
 * Conferences() drives its flags and each caller's access, while its number drives its messages
 * and its file names. MakeSampleBoard sets up the configuration, then the conferences with their
 * messages, then the callers, whose last-read marks are taken from those messages, and finally the
 * text files. SampleMissingIndex and SampleEmptyIndex single out the conferences without an index
 * file and those without messages.
 */
#include "tools/board/SampleBoard.h"

#include <algorithm>
#include <array>
#include <string>

namespace tovrix {

namespace {

// CP865 letters, kept apart so that a hex escape never swallows the next letter.
const std::string ae = "\x91", oe = "\x9B", aa = "\x86";
const std::string AE = "\x92", OE = "\x9D", AA = "\x8F";

struct SampleConf {
  uint8_t number;
  std::string name;
};

// Display order: grouped by theme as a sysop would arrange it, not by number.
const std::vector<SampleConf>& Conferences() {
  // The order here is data: moving an entry changes its flags and every caller's rights to it.
  // FlagsFor has values for 40 positions, exactly as many as there are entries, so a longer list
  // needs a longer kTail as well.
  static const std::vector<SampleConf> list = {
      {0, "Hovedkonferansen"},
      {12, "Nytt fra sysop"},
      {3, "Programmering"},
      {76, "Fotball og sport"},
      {44, "Kj" + oe + "p og salg"},
      {7, "Datamaskiner"},
      {100, "Musikk"},
      {1, "Sm" + aa + "tt og godt"},
      {75, "Bil og motor"},
      {120, "Reiser"},
      {25, "Debatt"},
      {2, "Hjelp til nye brukere"},
      {88, "Fiske og friluftsliv"},
      {9, "Amiga"},
      {60, "PC-spill"},
      {15, "Kommunikasjon og modem"},
      {33, "Filosofi"},
      {110, "Mat og drikke"},
      {5, "Helse"},
      {90, AE + "rlige meninger"},
      {41, "Humor"},
      {18, "B" + oe + "ker"},
      {99, "Film og video"},
      {4, "Privat post"},
      {52, "Nettverk"},
      {105, OE + "konomi"},
      {11, "Skole og studier"},
      {77, "Hagestell"},
      {30, "Kunst og kultur"},
      {66, "Elektronikk"},
      {8, "Jobb og karriere"},
      {115, "Radio og samband"},
      {20, "Politikk"},
      {81, AA + "lesund lokalt"},
      {6, "Foto"},
      {95, "Dyr og natur"},
      {48, "Linux og Unix"},
      {10, "Testkonferanse"},
      {70, "Barn og familie"},
      {118, "Arkiv " + ae + oe + aa + " " + AE + OE + AA},
  };
  return list;
}

// The five flags the program shows. The first 32 display positions take every
// combination once (13 is odd, so i * 13 runs through all of them; the main
// conference gets 8, obligatory); the last eight get plain everyday flags.
uint8_t FlagsFor(size_t i) {
  static constexpr unsigned kTail[8] = {0, 1, 0, 16, 0, 2, 1, 0};
  // Position 0 gives 8, obligatory alone; position 1 gives 21 = 16 + 4 + 1, which is info, alias
  // and mail.
  const unsigned combo = i < 32 ? (i * 13 + 8) % 32 : kTail[i - 32];
  uint8_t f = 0;
  if (combo & 1) f |= FlagMail;
  if (combo & 2) f |= FlagPrivate;
  if (combo & 4) f |= FlagAlias;
  if (combo & 8) f |= FlagObligatory;
  if (combo & 16) f |= FlagInfo;
  // The host's own bits, which the program ignores.
  if (i == 33) f |= 0x01;
  if (i == 35) f |= 0x20;
  if (i == 38) f |= 0x02;
  return f;
}

bool Contains(const std::vector<uint8_t>& v, uint8_t n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

// Ascending message numbers with the gaps that deleted messages leave.
std::vector<uint16_t> MessagesFor(uint8_t n) {
  uint32_t start = 1 + (n * 97u) % 3000;
  uint32_t count = 15 + (n * 37u) % 260;
  if (n == 0) {
    start = 14000;
    count = 900;
  }
  if (n == 25) {  // a busy conference near the top of the number range
    start = 64700;
    count = 400;
  }
  std::vector<uint16_t> out;
  // Every fourth step is 3 instead of 1. Conference 12 starts at 1165 and goes on 1168, 1169,
  // 1170, 1171, 1174. The counter is 32 bits wide and stops at 65500, so the cast to 16 bits
  // cannot wrap; conference 25 comes closest and ends at 65297.
  uint32_t m = start;
  for (uint32_t k = 0; k < count && m <= 65500; ++k) {
    out.push_back(static_cast<uint16_t>(m));
    m += 1 + (((n + k) % 4 == 0) ? 2 : 0);
  }
  return out;
}

// Each line gets a CR LF, the last one too, and an empty string gives a blank line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string NumberedText(const std::string& title, int count, bool colour) {
  std::vector<std::string> lines;
  lines.push_back(colour ? "\x1b[1;33m" + title + "\x1b[0;37m" : title);
  for (int i = 2; i <= count; ++i) {
    std::string l = "Linje " + std::to_string(i) + " av " + std::to_string(count) +
                    ": regler, tips og nytt for konferansen.";
    // Each coloured line switches back to 0;37 itself, or the colour would run on into the lines
    // after it.
    if (colour && i % 5 == 0) l = "\x1b[0;36m" + l + "\x1b[0;37m";
    lines.push_back(l);
  }
  return Lines(lines);
}

void AddInfoFiles(BoardBuilder& b) {
  auto& f = b.files;
  f["INFO/BL0C0.GR"] = Lines({"\x1b[1;37mVelkommen til \x1b[1;36mHovedkonferansen\x1b[0;37m", "",
                              "Her diskuteres alt som ikke passer andre steder.",
                              "\x1b[0;32mV" + ae + "r hyggelig mot hverandre!\x1b[0;37m"});
  f["INFO/BL0C0"] = Lines({"Velkommen til Hovedkonferansen", "",
                           "Her diskuteres alt som ikke passer andre steder.",
                           "V" + ae + "r hyggelig mot hverandre!"});
  f["ALTINFO/BL0C0.GRE"] = Lines({"\x1b[1;37mWelcome to the main conference\x1b[0;37m", "",
                                  "Anything that fits nowhere else goes here."});
  // 50 lines are more than the tallest screen among the sample callers (43), so the text fits on
  // none of them in one piece.
  f["INFO/BL12C0"] = NumberedText("Nytt fra sysop - arkiv", 50, false);
  f["INFO/BL12C0.GR"] = NumberedText("Nytt fra sysop - arkiv", 50, true);
  f["ALTINFO/BL3C0.E"] = Lines({"Programming", "", "C, C++, Pascal and assembler.",
                                "Post source code as attachments, please."});
  f["INFO/BL76C0.GR"] =
      Lines({"\x1b[1;32mFotball og sport\x1b[0;37m", "Resultater, tabeller og tipping."});
  // Conference 76 has a file of the same name in INFO too; this text says that it is not to be
  // shown, so a wrong choice between the directories is plain to see.
  f["ALTINFO/BL76C0.GR"] = Lines({"(Reserve) Fotball og sport", "Denne filen skal ikke vises."});
  f["ALTINFO/BL100C0"] = Lines({"Musikk", "", "Alt fra Grieg til heavy metal."});
  f["INFO/BL44C0.E"] = Lines({"Buy and sell", "", "One item per message, price in the subject."});
  f["INFO/BL44C0"] =
      Lines({"Kj" + oe + "p og salg", "", "En ting per melding, pris i emnefeltet."});
  // A file that exists but has no bytes, which is a different case from a conference with no file
  // at all.
  f["INFO/BL7C0"] = "";
  f["INFO/BL120C0.GRE"] = Lines({"\x1b[1;35mTravel\x1b[0;37m", "Trip reports and tips."});
  // Ctrl-Z (0x1A) marks the end of a DOS text file. The line behind it shows up only if a reader
  // runs on to the physical end.
  f["INFO/BL25C0"] =
      Lines({"Debatt", "", "Saklig tone, takk."}) + "\x1a" + "Skal ikke vises: etter Ctrl-Z\r\n";
  f["ALTINFO/BL2C0"] = Lines({"Hjelp til nye brukere", "", "Trykk ? i konferanselisten for hjelp.",
                              "Mellomrom melder deg inn eller ut."});
}

struct CallerPlan {
  std::string name;
  uint8_t screenLength;
  uint8_t ansi;
  uint8_t hideNumbers;
  uint8_t variant;
};

}  // namespace

// The index in this list is the display position. It holds the listed conferences only, without
// the unused numbers that MakeSampleBoard puts after them.
const std::vector<uint8_t>& SampleDisplayOrder() {
  static const std::vector<uint8_t> order = [] {
    std::vector<uint8_t> v;
    for (const auto& c : Conferences()) v.push_back(c.number);
    return v;
  }();
  return order;
}

// These conferences are listed but get a null message list, unlike those of SampleEmptyIndex,
// which get a list with no numbers in it.
const std::vector<uint8_t>& SampleMissingIndex() {
  static const std::vector<uint8_t> v = {77, 118, 10};
  return v;
}

const std::vector<uint8_t>& SampleEmptyIndex() {
  static const std::vector<uint8_t> v = {70, 95, 6};
  return v;
}

BoardBuilder MakeSampleBoard(const std::string& hostDirDos) {
  BoardBuilder b;
  HostConfig& h = b.host;
  h.SetComPort(1);
  h.SetLineSpeed(38400);
  h.SetInactivityTimeout(300);
  h.SetHostDir(hostDirDos);
  // The last parts of these two paths must match the INFO/ and ALTINFO/ prefixes that AddInfoFiles
  // uses for its files.
  h.SetInfoDir(hostDirDos + "\\INFO");
  h.SetAltInfoDir(hostDirDos + "\\ALTINFO");
  h.SetNodeNumber(1);
  h.SetUartBase(0);
  h.SetUartIrq(0);

  const auto& confs = Conferences();
  // Indexed by conference number, not by position. It outlives the loop below because the callers'
  // last-read marks are computed from it; missing and empty conferences both keep an empty list.
  std::array<std::vector<uint16_t>, kConfCount> messages{};
  for (size_t i = 0; i < confs.size(); ++i) {
    const uint8_t n = confs[i].number;
    if (!Contains(SampleMissingIndex(), n) && !Contains(SampleEmptyIndex(), n))
      messages[n] = MessagesFor(n);
    if (Contains(SampleMissingIndex(), n)) {
      b.AddConference(n, confs[i].name, FlagsFor(i), nullptr);
    } else {
      b.AddConference(n, confs[i].name, FlagsFor(i), &messages[n]);
    }
  }
  // The unused numbers fill the rest of the display order up to LastConference, so
  // that positions 0..LastConference list numbers 0..LastConference; they have no
  // index file and are not listed.
  int pos = static_cast<int>(confs.size());
  for (int n = 0; n <= kSampleLastConference; ++n) {
    if (Contains(SampleDisplayOrder(), static_cast<uint8_t>(n))) continue;
    h.SetConfOrder(pos++, static_cast<uint8_t>(n));
  }
  // AddConference moves LastConference along, so the final value has to be set after all those
  // calls.
  h.SetLastConference(kSampleLastConference);
  // The positions above were filled directly in the host record, past the builder's own count,
  // which is therefore brought up to date here.
  b.displayCount = pos;

  const std::vector<CallerPlan> callers = {
      {"SYSOP", 25, 1, 0, 0},
      {"Kari Nordmann", 24, 1, 0, 'E'},
      {"Ole Br" + oe + "ndum", 43, 0, 1, 0},
      {AA + "se Lien", 25, 1, 0, ' '},
      {"Guest", 24, 0, 0, 0},
      {"Trond " + OE + "deg" + aa + "rd", 20, 1, 0, 'E'},
  };
  for (size_t u = 0; u < callers.size(); ++u) {
    const CallerPlan& plan = callers[u];
    // The reference points into a growing vector, so it is used only until the next AddUser.
    UserRecord& r = b.AddUser(plan.name);
    r.SetScreenLength(plan.screenLength);
    r.SetAnsiColour(plan.ansi);
    r.SetHideConfNumbers(plan.hideNumbers);
    r.SetVariantLetter(plan.variant);
    // The host's own fields around ours, so that a save can be seen to keep them.
    r.raw[262] = static_cast<uint8_t>(10 + u);  // security level
    r.raw[300] = 0x5A;
    for (size_t i = 0; i < confs.size(); ++i) {
      const uint8_t n = confs[i].number;
      const bool obligatory = FlagsFor(i) & FlagObligatory;
      // SYSOP (u = 0) keeps these defaults everywhere. The cases narrow them by display position
      // i, and an obligatory conference makes the caller a member whatever the pattern says.
      bool open = true, write = true, member = true;
      switch (u) {
        case 1:
          open = i % 7 != 6;
          write = i % 3 != 2;
          member = obligatory || i % 2 == 0;
          break;
        case 2:
          open = i % 5 != 4;
          write = i % 2 == 0;
          member = obligatory || i % 3 == 0;
          break;
        case 3:
          // Reads the first 30 positions and may write in none.
          open = i < 30;
          write = false;
          member = obligatory || i % 4 == 0;
          break;
        case 4:
          // Guest sees the first six positions and the obligatory conferences, and is a member of
          // the latter only.
          open = obligatory || i < 6;
          write = false;
          member = obligatory;
          break;
        case 5:
          open = i % 4 != 3;
          member = obligatory || i % 3 != 0;
          break;
        default: break;
      }
      r.SetAccess(n, static_cast<uint8_t>((open ? AccessOpen : 0) | (write ? AccessWrite : 0)));
      // A conference that is closed or not joined keeps the last-read value the new record came
      // with, while a member who has read nothing gets an explicit 0.
      if (!open || !member) continue;
      const auto& m = messages[n];
      uint16_t lastRead = 0;
      if (!m.empty()) {
        const uint16_t low = m.front(), high = m.back();
        // Adding u shifts the pattern, so one conference is in different states for neighbouring
        // callers: all read, half read, nothing read or a few left. For SYSOP, conference 12 at
        // position 1 runs from 1165 to 1463 and gets the middle, 1314. The middle is taken between
        // numbers, not entries, so it can fall in a gap.
        switch ((u + i) % 4) {
          case 0: lastRead = high; break;
          case 1: lastRead = static_cast<uint16_t>(low + (high - low) / 2); break;
          case 2: lastRead = 0; break;
          // The subtraction is done in int, so a small high goes negative and picks low instead of
          // wrapping round.
          default: lastRead = static_cast<uint16_t>(high - 3 >= low ? high - 3 : low); break;
        }
      }
      r.SetLastReadMsg(n, lastRead);
    }
  }

  AddInfoFiles(b);
  // Stored at the top of the board, where the link printed by makeboard also places the program.
  b.files["TX.CFG"] = Lines({
      "; TX.CFG - colours of the conference browser",
      "; Colours are PC text colours 0-15; $ for hex.",
      "CURSOR=15",
      "MEMBER=13",
      "NON_MEMBER=5",
      "MARKED=1",
      "CURSOR_MEMBER=14",
      "CURSOR_NON_MEMBER=3",
      "; 0 = still prompts, 1 = animated",
      "ENTER_FLASH=1",
      "ENTER_SCROLL=1",
      "ERROR_FADING=1",
      "ERROR_COLOR=3",
  });
  return b;
}

}  // namespace tovrix
