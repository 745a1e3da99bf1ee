// The target directory and the directories below it, where the members' files go. A path below the
// target is walked one directory at a time from the target, never through a symbolic link, so that
// a link in the target (planted before the run or while it goes on) cannot carry a member's file,
// or a directory made for one, outside it. The target itself is the user's word: the host resolves
// it as it stands, links and all, once, when it first exists.
#pragma once

#include <cstddef>

namespace dos {

class TargetTree {
 public:
  TargetTree() = default;
  ~TargetTree();
  TargetTree(const TargetTree&) = delete;
  TargetTree& operator=(const TargetTree&) = delete;

  // The target directory as a host path: empty for the current directory, otherwise ending in '/'.
  // Until it is set no path lies below it.
  void set_target(const char* host_directory);

  // Opens the directory that holds the last component of host_path, or keeps it from the call
  // before, and points name at that component (inside host_path). Returns 0 with directory set (a
  // descriptor valid until the next call or the end of this object), or an errno: ELOOP when a
  // directory on the way below the target is a symbolic link, EACCES for a ".." there, ENOTDIR for
  // a file in a directory's place, ENOENT for a directory that does not exist.
  int locate(const char* host_path, int& directory, const char*& name);

 private:
  static constexpr std::size_t PATH_SIZE = 1024;

  int open_target();
  int walk_below_target(const char* from, const char* to, int& directory);

  bool target_set_ = false;
  char target_[PATH_SIZE] = {};
  std::size_t target_length_ = 0;
  int target_fd_ = -1;  // opened when first needed and existing; kept to the end
  // The directory of the last path located other than the target: the path up to and including
  // its last '/', and its descriptor.
  char last_[PATH_SIZE] = {};
  int last_fd_ = -1;
};

}  // namespace dos
