// The file calls of the tools on a POSIX host.
#include "host/tools/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace host {

int open_to_read(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

int open_input(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; the flag stays set on the
  // descriptor.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

FileKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  // True just for a status taken without following links, as status_of_link does.
  if (S_ISLNK(st.st_mode)) return FileKind::link;
  if (S_ISFIFO(st.st_mode)) return FileKind::fifo;
  if (S_ISSOCK(st.st_mode)) return FileKind::socket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::device;
  return FileKind::other;
}

int status_of_link(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st); }

FileId file_id(const struct stat& st, const std::string&) {
  // Inode numbers repeat across file systems, so the device is needed too.
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileId open_file_id(const struct stat& st, int) { return file_id(st, {}); }

std::string resolved_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string target = resolved;
  std::free(resolved);
  return target;
}

int flush_to_disk(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int read_at(int fd, std::uint64_t offset, void* into, std::size_t count, std::size_t& done) {
  done = 0;
  auto* to = static_cast<std::uint8_t*>(into);
  while (done < count) {
    // A short read is continued behind what has arrived: with count 100 and 60 bytes read, the
    // next call asks for 40 at offset + 60.
    const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // done still counts the bytes read before the failure.
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Both descriptors share one file position, so a plain read or seek on either moves the other.
int duplicate_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int open_unnamed_temporary(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/sfxtool-stdin-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so the string must be writable and
    // unlink then gets the real name.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // The data lives on without a name until the last descriptor closes.
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

FileStamp modification_stamp(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec)};
}

}  // namespace host
