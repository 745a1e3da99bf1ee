// Walking below a target directory by descriptors, on a POSIX host.
#include "host/tools/directories.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host {

int open_directory(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_subdirectory(int dir, const char* name) {
  // O_NOFOLLOW guards just the last component, so name must be a single one: in "a/b" a link at a
  // would still be followed.
  return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int make_subdirectory(int dir, const char* name) { return ::mkdirat(dir, name, 0777); }

int status_in(int dir, const char* name, struct stat& st) {
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW);
}

// The errno is handed back as the result, unlike the calls above, which return -1.
int set_mode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0 ? 0 : errno; }

void set_modification_time(int fd, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT makes futimens ignore this entry, so the zero seconds above never reach the file.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  ::futimens(fd, times);
}

}  // namespace host
