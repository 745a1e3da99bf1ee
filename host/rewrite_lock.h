// The advisory lock that a rewrite of one file holds (sfxtool's add, delete and remark), from the
// first read to the moment the new file takes its place: a second rewrite of the same file waits
// for the first and then reads what the first wrote, so that no update is lost. A program that
// changes the file without the lock is caught before the new file is put in place: the rewrite
// then fails and the file is kept. Windows replaces no file that is open, so there the lock and
// the rewrite's readers are let go just before the new file is put in place (see
// ready_to_replace).
#pragma once

#include <sys/stat.h>

#include <functional>

class RewriteLock {
 public:
  // Waits for the lock on the file at path (which must be a regular file; what is not is left to
  // the caller's own checks, and no lock is then held). The lock is of the file the path names
  // once it is held: a file renamed over the path while this run waited is locked in its turn.
  explicit RewriteLock(const char* path);
  ~RewriteLock();
  RewriteLock(const RewriteLock&) = delete;
  RewriteLock& operator=(const RewriteLock&) = delete;

  // Called just before the new file is put in place: whether the path still names the locked file
  // as it was when locked (false when another file was put in its place or its contents changed;
  // true when no lock is held). On POSIX the lock stays held to the rename and close_readers is
  // not called. On Windows, which replaces no open file, close_readers closes the rewrite's own
  // handles of the file, the lock is let go, and then the path is checked against the file's
  // volume, number, size and write time as they were while locked; from here to the rename
  // another program could still change the file unnoticed, and another rewrite could lock and
  // read it (it then fails its own check, or keeps the file open and so makes this one's rename
  // fail).
  bool ready_to_replace(const std::function<void()>& close_readers);

 private:
  static constexpr unsigned PATH_SIZE = 4096;
  char path_[PATH_SIZE] = {};
  int fd_ = -1;
  struct stat locked_ {};
};
