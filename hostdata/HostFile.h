// One open file of the host (or TX.CFG), owned: it is closed when the owner goes,
// on every path, also when an output call ends the program by exception. Its
// transfers report every failure through the visit's file events, which end the
// program; so a transfer that returns has worked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "visit/Context.h"

namespace tovrix {

// The longest file name the messages show. Only the shown text is cut: a file is
// always opened by its whole path, since a cut one may name another file altogether.
constexpr size_t kMaxShownPath = 79;
std::string ShownFileName(const std::string& path);

class HostFile {
 public:
  HostFile() = default;  // not open
  HostFile(Context& ctx, FileId id, std::string shownName);
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Closes a file still open without a report: the program is already ending, or
  // the owner already had a failure to report.
  ~HostFile();

  bool IsOpen() const { return ctx_ != nullptr; }
  const std::string& ShownName() const { return shownName_; }

  void Seek(uint32_t pos);
  uint32_t SeekEnd();
  uint32_t Tell();
  // The size, or false when the file has grown past the largest the program handles.
  bool Size(uint32_t& size);
  // How many bytes came (fewer at the end of the file).
  size_t Read(void* buffer, size_t n);
  // How many bytes were written (fewer on a full disk).
  size_t Write(const void* buffer, size_t n);
  void Close();

 private:
  [[noreturn]] void Fail(const char* operation, int err);

  Context* ctx_ = nullptr;
  FileId id_ = -1;
  std::string shownName_;
};

}  // namespace tovrix
