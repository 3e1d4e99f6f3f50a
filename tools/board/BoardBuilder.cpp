/*
 * Gathers a host's records and files in memory; nothing reaches the disk until WriteTo.
 * Conferences take display positions in the order they are added, and users take record numbers
 * the same way.
 */
#include "tools/board/BoardBuilder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "hostdata/Catalogue.h"

namespace tovrix {

void BoardBuilder::AddConference(uint8_t number, const std::string& name, uint8_t flags,
                                 const std::vector<uint16_t>* messages) {
  host.SetConfName(number, name);
  host.SetConfFlags(number, flags);
  // The count is raised only after both uses, so LastConference is a position, not a total: three
  // calls on a new builder leave it at 2.
  host.SetConfOrder(displayCount, number);
  host.SetLastConference(static_cast<uint8_t>(displayCount));
  ++displayCount;
  // Null leaves the conference without an index file; an empty vector gives it one of zero bytes.
  if (messages) SetMessages(number, *messages);
}

void BoardBuilder::SetMessages(uint8_t number, const std::vector<uint16_t>& messages) {
  std::string bytes;
  for (uint16_t m : messages) {
    // Two bytes per number, low byte first: 14000 (0x36B0) becomes B0 36.
    bytes.push_back(static_cast<char>(m & 0xFF));
    bytes.push_back(static_cast<char>(m >> 8));
  }
  files["MINDEX." + ConfNumberText(number)] = bytes;
}

// The reference holds only until the next AddUser, which may move the records.
UserRecord& BoardBuilder::AddUser(const std::string& name) {
  users.emplace_back();
  UserRecord& u = users.back();
  u.SetUserName(name);
  for (int c = 0; c < kConfCount; ++c) u.SetLastReadMsg(c, kNotMember);
  return u;
}

std::string BoardBuilder::UsersDat() const {
  std::string out;
  for (const auto& u : users) out.append(reinterpret_cast<const char*>(u.raw.data()), u.raw.size());
  return out;
}

std::string BoardBuilder::ConfigBytes() const {
  return std::string(reinterpret_cast<const char*>(host.raw.data()), host.raw.size());
}

namespace {
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends here too, since it leaves the stream in a failed state.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}
}  // namespace

void BoardBuilder::WriteTo(const std::string& dir, const std::string& cfgName) const {
  const std::filesystem::path root(dir);
  WriteFile(root / cfgName, ConfigBytes());
  WriteFile(root / "USERS.DAT", UsersDat());
  for (const auto& [name, bytes] : files) WriteFile(root / name, bytes);
}

}  // namespace tovrix
