// Builds a host's files (configuration record, USERS.DAT, message index files,
// information files, TX.CFG) in memory, and writes them to a directory. The sample
// board and the tests' fixtures are made with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "visit/HostRecords.h"

namespace tovrix {

class BoardBuilder {
 public:
  HostConfig host;
  std::vector<UserRecord> users;             // USERS.DAT, record by record
  std::map<std::string, std::string> files;  // other files, by path relative to the board

  // A conference listed at the next display position (LastConference follows).
  void AddConference(uint8_t number, const std::string& name, uint8_t flags,
                     const std::vector<uint16_t>* messages);
  // The index file of a conference holding these message numbers.
  void SetMessages(uint8_t number, const std::vector<uint16_t>& messages);
  UserRecord& AddUser(const std::string& name);

  // The USERS.DAT bytes and the configuration record's bytes.
  std::string UsersDat() const;
  std::string ConfigBytes() const;

  // Writes CONFIG (as cfgName), USERS.DAT and every file below dir.
  void WriteTo(const std::string& dir, const std::string& cfgName = "VORN.CFG") const;

  int displayCount = 0;
};

}  // namespace tovrix
