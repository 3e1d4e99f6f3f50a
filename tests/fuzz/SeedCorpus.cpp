// fuzz_seeds <dir>: writes a starting corpus for every fuzz target into
// <dir>/<target>/, made from the sample board and the visit key scripts, so the
// fuzzers start from inputs that reach deep into the program.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzVisit.h"
#include "tools/board/SampleBoard.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

// Writes each seed to its own file and numbers them per target from seed-000. The number follows
// the order of the Add calls, so running the same code again overwrites the same names, while a
// seed added in the middle shifts those after it.
class SeedWriter {
 public:
  explicit SeedWriter(std::filesystem::path root) : root_(std::move(root)) {}

  void Add(const std::string& target, const std::string& bytes) {
    const std::filesystem::path dir = root_ / target;
    std::filesystem::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", counts_[target]++);
    // Binary mode keeps the CR and LF bytes of the seeds as they are on every platform.
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well, since a stream that did not open fails its write.
    if (!f) throw std::runtime_error("cannot write " + (dir / name).string());
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, int> counts_;
};

// Masks to eight bits, so callers can pass a wider value or a shifted one without trimming it.
std::string Byte(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }

// One entry of the patch list that host_config_fuzz reads: offset low byte first, length, then the
// bytes. Patch(327, Byte(225)) becomes 47 01 01 E1.
std::string Patch(unsigned offset, const std::string& bytes) {
  return Byte(offset) + Byte(offset >> 8) + Byte(static_cast<unsigned>(bytes.size())) + bytes;
}

std::string Word(unsigned v) { return Byte(v) + Byte(v >> 8); }

std::string Words(const std::vector<unsigned>& ws) {
  std::string out;
  for (unsigned w : ws) out += Word(w);
  return out;
}

// A length byte, the text, then zeros up to room, so the field is overwritten whole: "c:/b" with
// room 60 gives 04, four letters and 56 zeros, 61 bytes in all.
std::string PascalText(const std::string& s, size_t room) {
  std::string out = Byte(static_cast<unsigned>(s.size()));
  out += s;
  out.resize(room + 1, '\0');
  return out;
}

void VisitSeeds(SeedWriter& out) {
  const auto caller = VisitScripts(Side::Caller);
  const auto local = VisitScripts(Side::Local);
  // Each script for a few callers, both sides, and each board variant.
  const unsigned users[] = {0, 1, 2, 4, 5};
  for (size_t s = 0; s < caller.size(); ++s) {
    for (unsigned u : users) {
      out.Add("visit_fuzz", Byte(u << 1) + Byte(0) + Byte(0) + caller[s]);
      out.Add("visit_fuzz", Byte(1 | (u << 1)) + Byte(0) + Byte(0) + local[s]);
    }
    for (unsigned variant = 1; variant < 4; ++variant)
      out.Add("visit_fuzz", Byte((1u << 1) | (variant << 6)) + Byte(0) + Byte(0) + caller[s]);
  }
  // The ANSI warning, answered both ways; an inactivity logout; a locked file; a full
  // disk on saving; COM3 and odd speeds; local keys during a remote visit.
  out.Add("visit_fuzz", Byte(2) + Byte(0) + Byte(0) + DelayKeys(20) + "Y\r" +
                            caller[1].substr(ProbeAnswer().size()));
  out.Add("visit_fuzz", Byte(2) + Byte(0) + Byte(0) + DelayKeys(20) + "N\r");
  out.Add("visit_fuzz",
          Byte(2 | (2u << 4)) + Byte(0) + Byte(0) + ProbeAnswer() + "\r" + DelayKeys(100) + "1\r");
  out.Add("visit_fuzz", Byte(2) + Byte(0x20) + Byte(0) + caller[1]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x40) + Byte(0) + caller[1]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x04 | 0x01) + Byte(0) + caller[0]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x03) + Byte(0) + caller[0]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x08) + Byte(0) + caller[3]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x10) + Byte(0) + caller[3]);
  out.Add("visit_fuzz", Byte(2) + Byte(0x18) + Byte(0) + caller[1]);
  out.Add("visit_fuzz", Byte(2) + Byte(0) + Byte(0) + ProbeAnswer() +
                            std::string(1, char(kKeySwitch)) + Repeat(DownKey(Side::Local), 5) +
                            " " + std::string(1, char(kKeySwitch)) + "Q" + "Y\r");
  out.Add("visit_fuzz", Byte(1 | 2) + Byte(0) + Byte(0) + std::string(1, char(kKeyBreak)) + "Q");
  out.Add("visit_fuzz", Byte(12) + Byte(0) + Byte(0) + caller[0]);
  // Files held by another node during the visit, and a disk that stops reading.
  for (unsigned held = 1; held < 4; ++held)
    for (unsigned hold : {0u, 2u, 3u})
      out.Add("visit_fuzz",
              Byte(2) + Byte(0) + Byte(held | (hold << 2) | (1u << 4)) + caller[held == 1 ? 1 : 3]);
  out.Add("visit_fuzz", Byte(2) + Byte(0) + Byte(0x40) + caller[1] + DelayKeys(250) + "Q");
  out.Add("visit_fuzz", Byte(14) + Byte(0) + Byte(0) + caller[0]);
}

// The option byte alone leaves the sample record unpatched; with more bytes they are patches, or
// the whole file when bit 6 is set.
void HostConfigSeeds(SeedWriter& out) {
  const BoardBuilder board = MakeSampleBoard(kHostDir);
  // Each answer delay, both sides; the rows with the highest numbers.
  for (unsigned s = 0; s < 4; ++s) {
    out.Add("host_config_fuzz", Byte((1u << 1) | (s << 4)));
    out.Add("host_config_fuzz", Byte(1 | (1u << 1) | (s << 4)));
  }
  out.Add("host_config_fuzz", Byte(0x80 | (1u << 1)));
  out.Add("host_config_fuzz", Byte(0x80 | 1));
  const std::vector<std::string> patches = {
      Patch(327, Byte(225)),  // every conference number
      Patch(327, Byte(255)),  // beyond the tables
      Patch(327, Byte(0)),
      Patch(77, Word(0)),  // no COM port
      Patch(77, Word(4)) + Patch(1221, Word(0x2E8)) + Patch(1223, Byte(3)),
      Patch(79, Word(65520)),
      Patch(79, Word(110)),
      Patch(334, Word(1)),  // inactivity limit of one second
      Patch(339, PascalText("c:/b", 60)),
      Patch(339, PascalText(std::string(60, 'X'), 60)),
      Patch(339, Byte(200)),  // a length past the field
      Patch(400, PascalText("", 123)) + Patch(524, PascalText("", 255)),
      Patch(524, Byte(255) + std::string(255, '\\')),
      Patch(3657, std::string(76, '\xE2')),  // display order past the tables
      Patch(3657, std::string(76, '\0')),    // one conference, over and over
      Patch(1225, Byte(30) + std::string(30, '\x9B')),
      Patch(1225, Byte(255)),
      Patch(3581, std::string(76, '\xFF')),  // every flag
  };
  for (const std::string& p : patches) {
    // Each patch runs twice, with the typed entry answered at once and after 3 s (12 picks the
    // second delay). With the one-second inactivity limit, only the second answer comes too late.
    out.Add("host_config_fuzz", Byte(1u << 1) + p);
    out.Add("host_config_fuzz", Byte((1u << 1) | (1u << 4)) + p);
  }
  const std::string cfg = board.ConfigBytes();
  // The whole file, then one cut to exactly the smallest size and one a byte shorter, to reach
  // both sides of the start-up size check.
  out.Add("host_config_fuzz", Byte(0x40 | (1u << 1)) + cfg);
  out.Add("host_config_fuzz", Byte(0x40 | (1u << 1)) + cfg.substr(0, HostConfig::kMinFileSize));
  out.Add("host_config_fuzz", Byte(0x40 | (1u << 1)) + cfg.substr(0, HostConfig::kMinFileSize - 1));
}

void UserRecordSeeds(SeedWriter& out) {
  const BoardBuilder board = MakeSampleBoard(kHostDir);
  for (unsigned u = 0; u < board.users.size(); ++u) {
    const std::string raw(reinterpret_cast<const char*>(board.users[u].raw.data()),
                          UserRecord::kSize);
    // Each change and save answer; a local caller; the highest numbers shown.
    for (unsigned s = 0; s < 4; ++s) out.Add("user_record_fuzz", Byte((u << 1) | (s << 4)) + raw);
    out.Add("user_record_fuzz", Byte(1 | (u << 1) | (1u << 4)) + raw);
    out.Add("user_record_fuzz", Byte(0x80 | (u << 1) | (3u << 4)) + raw);
  }
  UserRecord odd = board.users[1];
  odd.SetScreenLength(0);
  odd.SetVariantLetter('\xFF');
  for (int c = 0; c < kConfCount; ++c) {
    odd.SetLastReadMsg(c, c % 2 ? kNotMember : 0xFFFE);
    odd.SetAccess(c, 0xFF);
  }
  const std::string raw(reinterpret_cast<const char*>(odd.raw.data()), UserRecord::kSize);
  out.Add("user_record_fuzz", Byte(1u << 1) + raw);
  out.Add("user_record_fuzz", Byte((1u << 1) | (1u << 4)) + raw);
  out.Add("user_record_fuzz", Byte(0x40 | (1u << 1)) + raw.substr(0, 300));
  out.Add("user_record_fuzz", Byte(1u << 1) + Byte(255) + std::string(255, 'W'));
}

void TxCfgSeeds(SeedWriter& out) {
  const BoardBuilder board = MakeSampleBoard(kHostDir);
  const std::string sample = board.files.at("TX.CFG");
  const std::vector<std::string> files = {
      sample,
      "",
      "CURSOR=0\r\nMEMBER=0\r\nNON_MEMBER=0\r\nMARKED=0\r\nCURSOR_MEMBER=0\r\n"
      "CURSOR_NON_MEMBER=0\r\nENTER_FLASH=0\r\nENTER_SCROLL=0\r\nERROR_FADING=0\r\nERROR_COLOR=0\r\n",
      "cursor=$F\nmember=$0f\rnon_member=-1\r\nmarked=16\r\nerror_color= 7\r\n",
      "ERROR_COLOR=15\x1a"
      "CURSOR=1\r\n",
      std::string(200, 'A') + "=3\r\nCURSOR_MEMBER=" + std::string(40, '0') + "9\r\n",
      "=\r\n;\r\n\r\n=5\r\nENTER_FLASH\r\nENTER_SCROLL=65536\r\n",
  };
  for (const std::string& f : files)
    // Every use of the settings, with colour at detail levels 2 and 3, and without.
    for (unsigned o : {0u, 1u, 2u | 8u, 5u, 6u, 0x10u, 0x13u, 0x15u, 0x1Eu, 0x0Cu})
      out.Add("tx_cfg_fuzz", Byte(o) + f);
}

void MessageIndexSeeds(SeedWriter& out) {
  // A line typed into each edit, then the save answer.
  const std::string caller = "5\r99999\r0\rY\r";
  const std::string local = "1\r65534\r$FFFF\rx\rN\r";
  const std::vector<std::vector<std::string>> sets = {
      {Words({1, 2, 3}), Words({10, 20}), Words({65535})},
      {"", Byte(7), Words({5}) + Byte(9)},
      {Words({100}), "", ""},
      {std::string(4096, '\xFF'), Words({0, 0}), Byte(1)},
  };
  for (const auto& files : sets) {
    const std::string blocks = BlockBytes(files[0]) + BlockBytes(files[1]) + BlockBytes(files[2]);
    out.Add("message_index_fuzz", Byte(0) + blocks + caller);
    out.Add("message_index_fuzz", Byte(1) + blocks + local);
    out.Add("message_index_fuzz", Byte(0x10 | 0x80) + blocks + caller);
  }
  out.Add("message_index_fuzz",
          Byte(0x0E) + BlockBytes("") + BlockBytes("") + BlockBytes("") + "\r");
}

void InfoFileSeeds(SeedWriter& out) {
  const BoardBuilder board = MakeSampleBoard(kHostDir);
  std::vector<std::string> files;
  // rfind with position 0 matches only at the start of the name, so INFO/ deeper in a path does
  // not count.
  for (const auto& [name, bytes] : board.files)
    if (name.rfind("INFO/", 0) == 0 || name.rfind("ALTINFO/", 0) == 0) files.push_back(bytes);
  // A line far wider than the screen, bare line feeds, doubled carriage returns and a closing 1A
  // byte.
  files.push_back(std::string(300, 'x') + "\r\n" + std::string(10, '\n') + "\r\r\n\x1a");
  std::string many;
  for (int i = 0; i < 300; ++i) many += "Line " + std::to_string(i) + "\r\n";
  files.push_back(many);
  // Twenty Enters answer the first waits; after them the target supplies its own, so the 300-line
  // file is still paged to its end.
  const std::string keys = Repeat("\r", 20);
  // The option bits are those of info_file_fuzz: 0A is a remote caller with 24-line pages, 22 puts
  // the file in the other directory with page length 1, and CC has 25 lines, no variant letter and
  // no colour.
  const unsigned opts[] = {0x0A, 0x0B, 0x1A | 0x40, 0x1B | 0x80, 0x02 | 0x20, 0x00, 0x0C | 0xC0};
  // The seven options are dealt out in turn and start over, so a file added in front changes the
  // option of those behind it.
  for (size_t i = 0; i < files.size(); ++i)
    out.Add("info_file_fuzz", Byte(opts[i % std::size(opts)]) + BlockBytes(files[i]) + keys);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <dir>\n");
    return 2;
  }
  // Nothing here catches what SeedWriter throws, so a seed that cannot be written ends the program
  // abnormally and not with status 0.
  SeedWriter out{std::filesystem::path(argv[1])};
  VisitSeeds(out);
  HostConfigSeeds(out);
  UserRecordSeeds(out);
  TxCfgSeeds(out);
  MessageIndexSeeds(out);
  InfoFileSeeds(out);
  return 0;
}
