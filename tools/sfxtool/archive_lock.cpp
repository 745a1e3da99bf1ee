// The rewrite lock: flock on the file itself, taken again when the file was replaced meanwhile.
#include "tools/sfxtool/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "tools/sfxtool/common.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ArchiveLock::ArchiveLock(const std::string& path) : path_(path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    // A file that takes no lock is still rewritten: the check before the rename guards it.
    struct stat now;
    if (::fstat(fd, &locked_) == 0 && ::stat(path.c_str(), &now) == 0 && same_file(now, locked_)) {
      fd_ = fd;
      return;
    }
    // The rewrite that held the lock put a new file in place: that one is the archive now.
    ::close(fd);
    if (locked != 0) return;
  }
}

ArchiveLock::~ArchiveLock() {
  if (fd_ >= 0) ::close(fd_);
}

void ArchiveLock::check_unchanged() const {
  if (fd_ < 0) return;
  struct stat now;
  const bool unchanged = ::stat(path_.c_str(), &now) == 0 && same_file(now, locked_) &&
                         now.st_size == locked_.st_size &&
                         now.st_mtim.tv_sec == locked_.st_mtim.tv_sec &&
                         now.st_mtim.tv_nsec == locked_.st_mtim.tv_nsec;
  if (!unchanged) {
    throw ToolError(EXIT_OUTPUT, host_shown(path_) +
                                     " was changed by another program while it was rewritten; "
                                     "not rewritten (run the command again)");
  }
}
