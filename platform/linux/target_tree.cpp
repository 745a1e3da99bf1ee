// Directories below the target, opened one at a time from the target without following links.
#include "platform/linux/target_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {
namespace {

constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

TargetTree::~TargetTree() {
  if (last_fd_ >= 0) ::close(last_fd_);
  if (target_fd_ >= 0) ::close(target_fd_);
}

void TargetTree::set_target(const char* host_directory) {
  const std::size_t length = std::strlen(host_directory);
  if (length >= PATH_SIZE) return;  // longer than any host path this layer makes
  std::memcpy(target_, host_directory, length + 1);
  target_length_ = length;
  target_set_ = true;
  if (target_fd_ >= 0) ::close(target_fd_);
  target_fd_ = -1;
}

int TargetTree::open_target() {
  if (target_fd_ < 0) {
    target_fd_ = ::openat(AT_FDCWD, target_length_ != 0 ? target_ : ".", DIRECTORY_FLAGS);
  }
  return target_fd_;
}

int TargetTree::locate(const char* host_path, int& directory, const char*& name) {
  const char* slash = std::strrchr(host_path, '/');
  const char* leaf = slash != nullptr ? slash + 1 : host_path;
  const auto key_length = static_cast<std::size_t>(leaf - host_path);
  if (key_length >= PATH_SIZE) return ENAMETOOLONG;
  name = leaf;

  // Below the target: a relative path when the target is the current directory.
  const bool below = target_set_ && std::strncmp(host_path, target_, target_length_) == 0 &&
                     (target_length_ != 0 || host_path[0] != '/');
  if (below && key_length == target_length_) {
    if (open_target() < 0) return errno;
    directory = target_fd_;
    return 0;
  }
  if (last_fd_ >= 0 && std::strlen(last_) == key_length &&
      std::memcmp(last_, host_path, key_length) == 0) {
    directory = last_fd_;
    return 0;
  }

  int fd = -1;
  if (below) {
    if (const int error = walk_below_target(host_path + target_length_, leaf, fd)) return error;
  } else {
    char path[PATH_SIZE];
    std::memcpy(path, host_path, key_length);
    path[key_length] = '\0';
    fd = ::openat(AT_FDCWD, key_length != 0 ? path : ".", DIRECTORY_FLAGS);
    if (fd < 0) return errno;
  }
  if (last_fd_ >= 0) ::close(last_fd_);
  std::memcpy(last_, host_path, key_length);
  last_[key_length] = '\0';
  last_fd_ = fd;
  directory = fd;
  return 0;
}

// Opens each directory named between from and to (the path below the target up to its last
// component) in the one before it, never through a symbolic link.
int TargetTree::walk_below_target(const char* from, const char* to, int& directory) {
  if (open_target() < 0) return errno;
  int current = target_fd_;
  int error = 0;
  char component[PATH_SIZE];
  for (const char* p = from; p < to && error == 0;) {
    const char* end = p;
    while (end < to && *end != '/') ++end;
    const auto length = static_cast<std::size_t>(end - p);
    const char* const next_start = end + 1;
    if (length == 0 || (length == 1 && p[0] == '.')) {
      p = next_start;
      continue;
    }
    if (length == 2 && p[0] == '.' && p[1] == '.') {
      error = EACCES;  // nothing below the target leads out of it
      break;
    }
    std::memcpy(component, p, length);
    component[length] = '\0';
    const int next = ::openat(current, component, DIRECTORY_FLAGS | O_NOFOLLOW);
    if (next < 0) {
      error = errno;
      // A link to a directory is no directory when it is not followed: tell it from a file.
      struct stat st;
      if (error == ENOTDIR && ::fstatat(current, component, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        error = ELOOP;
      }
      break;
    }
    if (current != target_fd_) ::close(current);
    current = next;
    p = next_start;
  }
  if (error == 0 && current == target_fd_) {
    // Only "." on the way: the target itself, in a descriptor of its own.
    current = static_cast<int>(::syscall(SYS_fcntl, target_fd_, F_DUPFD_CLOEXEC, 0));
    if (current < 0) return errno;
  }
  if (error != 0) {
    if (current != target_fd_) ::close(current);
    return error;
  }
  directory = current;
  return 0;
}

}  // namespace dos
