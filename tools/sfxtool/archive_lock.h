// The advisory lock that add, delete and remark hold on the file they rewrite, from the first read
// to the rename of the new file over it: a second rewrite of the same file waits for the first and
// then reads what the first wrote, so that no update is lost. A program that changes the file
// without the lock is caught before the rename: the rewrite then fails and the file is kept.
#pragma once

#include <sys/stat.h>

#include <string>

class ArchiveLock {
 public:
  // Waits for the lock on the file at path (which must be a regular file; what is not is left to
  // the caller's own checks, and no lock is then held). The lock is of the file the path names
  // once it is held: a file renamed over the path while this run waited is locked in its turn.
  explicit ArchiveLock(const std::string& path);
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

  // ToolError(EXIT_OUTPUT) when the path no longer names the locked file as it was when locked:
  // another file put in its place, or its contents changed.
  void check_unchanged() const;

 private:
  std::string path_;
  int fd_ = -1;
  struct stat locked_ {};
};
