/*
 * Wraps one file id so that it is closed once, whichever way its owner ends. A non-null ctx_ marks
 * the file as open, and the transfers use it unchecked, so they need an open file. Their errors go
 * through Fail, which closes the file and ends the program.
 */
#include "hostdata/HostFile.h"

#include <cerrno>
#include <utility>

namespace tovrix {

std::string ShownFileName(const std::string& path) {
  return path.size() > kMaxShownPath ? path.substr(0, kMaxShownPath) : path;
}

HostFile::HostFile(Context& ctx, FileId id, std::string shownName)
    : ctx_(&ctx), id_(id), shownName_(std::move(shownName)) {}

// The source is left not open, so its destructor cannot close the id now held here.
HostFile::HostFile(HostFile&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)),
      id_(std::exchange(other.id_, -1)),
      shownName_(std::move(other.shownName_)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first and its result dropped; assigning an empty HostFile
    // therefore closes early without a report.
    if (ctx_ != nullptr) ctx_->files().Close(id_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    id_ = std::exchange(other.id_, -1);
    shownName_ = std::move(other.shownName_);
  }
  return *this;
}

HostFile::~HostFile() {
  if (ctx_ != nullptr) ctx_->files().Close(id_);
}

void HostFile::Fail(const char* operation, int err) {
  Context& ctx = *ctx_;
  // Closed before the report, which does not return.
  ctx.files().Close(id_);
  // Cleared so that the destructor does not close the id again if Fatal leaves by exception.
  ctx_ = nullptr;
  ctx.events().Fatal(operation, shownName_, err);
}

void HostFile::Seek(uint32_t pos) {
  if (int err = ctx_->files().Seek(id_, pos)) Fail("seek", err);
}

uint32_t HostFile::SeekEnd() {
  uint32_t pos = 0;
  if (int err = ctx_->files().SeekEnd(id_, pos)) Fail("seek", err);
  return pos;
}

uint32_t HostFile::Tell() {
  uint32_t pos = 0;
  if (int err = ctx_->files().Tell(id_, pos)) Fail("position", err);
  return pos;
}

bool HostFile::Size(uint32_t& size) {
  const int err = ctx_->files().Size(id_, size);
  // Too large a file is an answer for the caller, not a failure; it stays open.
  if (err == EOVERFLOW) return false;
  if (err) Fail("size", err);
  return true;
}

size_t HostFile::Read(void* buffer, size_t n) {
  size_t got = 0;
  if (int err = ctx_->files().Read(id_, buffer, n, got)) Fail("read", err);
  return got;
}

size_t HostFile::Write(const void* buffer, size_t n) {
  size_t put = 0;
  if (int err = ctx_->files().Write(id_, buffer, n, put)) Fail("write", err);
  return put;
}

void HostFile::Close() {
  if (ctx_ == nullptr) return;
  Context& ctx = *ctx_;
  // Cleared before the close is tried: a failed close is not repeated by the destructor, and a
  // second Close does nothing.
  ctx_ = nullptr;
  if (int err = ctx.files().Close(id_)) ctx.events().Fatal("close", shownName_, err);
}

}  // namespace tovrix
