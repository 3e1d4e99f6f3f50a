// Open-transfer-close access to the host's shared files, with the sharing modes
// and the retry while another node holds a file.
#pragma once

#include <cstdint>
#include <string>

#include "session/Session.h"

namespace tovrix {

constexpr size_t kMaxPath = 79;
constexpr uint16_t kAppendRecord = 0xFFFF;

// A file's name as the messages show it: at most kMaxPath characters. Only the text
// is cut; a file is always opened by its whole path, since a cut one may name
// another file altogether.
std::string ShownFileName(const std::string& path);

// Logs why the file system's latest look-up or open of name failed: the name as
// the caller sees it, the Linux path it led to, what happened and the reason.
void LogFileFailure(Context& ctx, const std::string& name, const std::string& what);
// The size of the first regular file a directory search for the path finds, or -1.
int32_t ProbeFileSize(Context& ctx, const std::string& path);
// Opens the file at path (the caller has set Session::CurrentFileName to its shown
// name); returns only when open (retrying once a second), else ends the program
// with "Could not open ".
FileId OpenShared(Context& ctx, const std::string& path, uint8_t openMode, bool createIfMissing);
// As OpenShared without create, but a missing file is not retried: -1 at once. A
// file held by another node is waited for all the same.
FileId OpenIfThere(Context& ctx, const std::string& path, uint8_t openMode);
// The index when the whole record came, else -1; a short read leaves the rest of
// the buffer unchanged.
int32_t ReadRecord(Context& ctx, const std::string& path, uint16_t index, uint16_t size,
                   uint8_t* buffer);
// Writes the record at index * size (kAppendRecord: at the end); returns the record number.
int32_t WriteRecord(Context& ctx, const std::string& path, uint16_t index, int16_t size,
                    const uint8_t* buffer);

}  // namespace tovrix
