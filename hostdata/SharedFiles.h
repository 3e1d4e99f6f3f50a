// Open-transfer-close access to the host's shared files, with the sharing modes
// and the retry while another node holds a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostdata/HostFile.h"
#include "visit/Context.h"

namespace tovrix {

constexpr uint16_t kAppendRecord = 0xFFFF;

// What an open does when the file is not there.
enum class IfMissing {
  Retry,   // the whole retry, as for a file another node holds
  Create,  // a new empty file
  Answer,  // no retry: a file that is not open comes back at once
};

// Logs why the file system's latest look-up or open of path failed: the path,
// the Linux path it led to, what happened and the reason.
void LogFileFailure(Context& ctx, const std::string& path, const std::string& what);
// The size of the first regular file a directory search for the path finds, or -1.
int32_t ProbeFileSize(Context& ctx, const std::string& path);
// Opens the file at its whole path with a DOS open mode, retrying once a second
// while another node holds it; messages name it by shownName. Returns the open
// file, or (IfMissing::Answer only) one that is not open; after the last attempt
// the file events end the program.
HostFile OpenShared(Context& ctx, const std::string& path, const std::string& shownName,
                    uint8_t openMode, IfMissing ifMissing);
// A text file for reading, without a lock and without a retry; not open when it
// cannot be opened (the file system's LastFailure says why).
HostFile OpenText(Context& ctx, const std::string& path, const std::string& shownName);

// A record at index * size of an open file: how many of its bytes came, the rest
// of the buffer unchanged.
size_t ReadRecordAt(HostFile& file, uint32_t index, uint16_t size, uint8_t* buffer);
// The index when the whole record came, else -1.
int32_t ReadRecord(Context& ctx, const std::string& path, uint16_t index, uint16_t size,
                   uint8_t* buffer);
// Opens the file exclusively, creating it when it is missing, writes the record at
// index * size (kAppendRecord: at the end) and closes it; returns the record number.
// A short write (a full disk) ends the program through the file events.
int32_t WriteRecord(Context& ctx, const std::string& path, uint16_t index, int16_t size,
                    const uint8_t* buffer);
// The same write into a file the caller holds open for writing, under a lock the
// caller keeps around a read and the write; the file stays open. The record goes at
// index * size, or at the end of the file when there is no index: every record
// number 0-65535 is a place of its own here, 65535 included.
int32_t WriteRecord(Context& ctx, HostFile& file, std::optional<uint16_t> index, int16_t size,
                    const uint8_t* buffer);

}  // namespace tovrix
