// The rewrite lock: flock on the file itself, taken again when the file was replaced meanwhile.
#include "host/rewrite_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

RewriteLock::RewriteLock(const char* path) {
  if (std::strlen(path) >= PATH_SIZE) return;  // no such path can be opened either
  std::strcpy(path_, path);
  for (;;) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // A file that takes no lock is still rewritten: the check before it is replaced guards it.
    struct stat now;
    if (::fstat(fd, &locked_) == 0 && ::stat(path, &now) == 0 && same_file(now, locked_)) {
      fd_ = fd;
      return;
    }
    // The rewrite that held the lock put a new file in place: that one is the file now.
    ::close(fd);
    if (locked != 0) return;
  }
}

RewriteLock::~RewriteLock() {
  if (fd_ >= 0) ::close(fd_);
}

// The lock is held to the rename: the readers stay open with it.
bool RewriteLock::ready_to_replace(const std::function<void()>&) {
  if (fd_ < 0) return true;
  struct stat now;
  return ::stat(path_, &now) == 0 && same_file(now, locked_) && now.st_size == locked_.st_size &&
         now.st_mtim.tv_sec == locked_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == locked_.st_mtim.tv_nsec;
}
