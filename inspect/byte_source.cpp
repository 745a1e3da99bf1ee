// Reading files at any offset, and the cursor the archive reader's rules read through.
#include "inspect/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/messages.h"
#include "host/tools/file_access.h"

FileSource::Opened FileSource::open_for_reading(const std::string& path) {
  const int fd = host::open_to_read(path);
  if (fd < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  return examine(fd, path);
}

// Owns fd from the call on: both failure paths close it before throwing, as no FileSource exists
// yet whose destructor would.
FileSource::Opened FileSource::examine(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw InputError("cannot read " + name + ": " + std::strerror(error));
  }
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw InputError("cannot read " + name + ": it is a directory");
  }
  return {fd, static_cast<std::uint64_t>(st.st_size)};
}

FileSource::FileSource(const std::string& path) : FileSource(path, open_for_reading(path)) {}

FileSource::FileSource(int fd, const std::string& name) : FileSource(name, examine(fd, name)) {}

FileSource::FileSource(const std::string& path, Opened opened)
    : ByteSource(
          opened.size,
          [fd = opened.fd](std::uint64_t offset, void* into, std::size_t count, std::size_t& done) {
            return host::read_at(fd, offset, into, count, done);
          },
          path),
      fd_(opened.fd) {}

FileSource::~FileSource() { ::close(fd_); }

MemorySource::MemorySource(std::span<const std::uint8_t> bytes, std::string name)
    : ByteSource(
          bytes.size(),
          [bytes](std::uint64_t offset, void* into, std::size_t count, std::size_t& done) {
            done = 0;
            if (offset >= bytes.size() || count == 0) return 0;
            done = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() - offset));
            std::memcpy(into, bytes.data() + offset, done);
            return 0;
          },
          std::move(name)) {}

std::uint16_t SourceCursor::read(void* into, std::uint16_t count, std::uint16_t& done) {
  std::size_t n = 0;
  const int error = file_->read_at(position_, into, count, n);
  done = static_cast<std::uint16_t>(n);
  if (error != 0) {
    // Only the first failure is kept; position_ stays put on an error.
    if (failure_ == 0) {
      failure_ = error;
      failure_position_ = position_;
    }
    return ERROR_READ;
  }
  // Saturates where the 32-bit sum wraps: 0xFFFFFFF0 plus 0x20 gives 0x10, below position_, so the
  // cursor stops at 0xFFFFFFFF instead of returning to the file's start.
  position_ = position_ + done < position_ ? 0xFFFFFFFFu : position_ + done;
  return 0;
}

std::string SourceCursor::failure_text() const {
  return "cannot read " + file_->name() + " at offset " + std::to_string(failure_position_) + ": " +
         std::strerror(failure_);
}
