// The one disk writer: every file the extractor or a host tool writes for the user to keep is
// first a new temporary file in the target's directory (an unnamed one where the file system has
// them), put in the target's place only when it is complete, and gone instead when it fails or a
// signal ends the program. A reader never sees a half-written file, an existing file stays exactly
// as it was until the file that replaces it has proved good, and a file that appears at a target
// that was free is never replaced. The table of files in progress is the one list of temporary
// files a signal handler clears (discard_all). Not for threads at once: a program with threads
// calls it under one lock of its own.
#pragma once

#include <sys/types.h>

namespace staged {

// Creates a new temporary file for writing in the directory `directory` (a descriptor, which this
// module duplicates and keeps until the file is committed or discarded), for the target `name`
// there, which exists when `replacing`: created exclusively, never through a symbolic link, with
// the given mode less the umask. Returns its descriptor, or -1 with errno set.
int create(int directory, const char* name, mode_t mode, bool replacing);

// create for the file at path (its directory opened for the call), replacing the file there when
// there is one now.
int create_at_path(const char* path, mode_t mode);

// The file (device and inode) that no commit replaces: the program's own. A commit that finds it
// at its target just before the rename fails with EACCES, as the creation there would have.
void keep_in_place(dev_t device, ino_t inode);

// The file fd, which replaces its target, takes over nothing of it (mode, owner, attributes):
// a command's output made anew, with the mode it was created with.
void replace_as_new(int fd);

// Whether fd is a temporary file made by create and not yet committed or discarded.
bool owns(int fd);

// Closes fd and puts its file in the target's place: linked in as the target (which must not
// exist by then), or renamed over it, taking over the mode of the file it replaces, its owner and
// group when run as root, and its extended attributes (unless replace_as_new). Returns 0, or the
// errno of the failure, in which case the temporary file is gone and the target is left as it was.
int commit(int fd);

// Closes fd and removes its file; the target is left as it was.
void discard(int fd);

// Closes and removes every temporary file still open. Safe to call from a signal handler.
void discard_all();

}  // namespace staged
