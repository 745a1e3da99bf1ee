// Reading files at any offset, and the cursor the archive reader's rules read through.
#include "inspect/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/console.h"

FileSource::FileSource(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    throw InputError("cannot read " + path + ": " + std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd_);
    throw InputError("cannot read " + path + ": it is a directory");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() { ::close(fd_); }

int FileSource::read_at(std::uint64_t offset, void* into, std::size_t count,
                        std::size_t& done) const {
  done = 0;
  auto* to = static_cast<std::uint8_t*>(into);
  while (done < count) {
    const ssize_t n = ::pread(fd_, to + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int MemorySource::read_at(std::uint64_t offset, void* into, std::size_t count,
                          std::size_t& done) const {
  done = 0;
  if (offset >= bytes_.size()) return 0;
  done = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
  std::memcpy(into, bytes_.data() + offset, done);
  return 0;
}

std::uint16_t SourceCursor::read(void* into, std::uint16_t count, std::uint16_t& done) {
  std::size_t n = 0;
  const int error = file_->read_at(position_, into, count, n);
  done = static_cast<std::uint16_t>(n);
  if (error != 0) {
    if (failure_ == 0) {
      failure_ = error;
      failure_position_ = position_;
    }
    return ERROR_READ;
  }
  position_ = position_ + done < position_ ? 0xFFFFFFFFu : position_ + done;
  return 0;
}

std::string SourceCursor::failure_text() const {
  return "cannot read " + file_->name() + " at offset " + std::to_string(failure_position_) + ": " +
         std::strerror(failure_);
}
