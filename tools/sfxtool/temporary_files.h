// The temporary files sfxtool has made and not yet put in place or removed, and the signals that
// end it: SIGTERM, SIGINT and SIGHUP are taken by a thread of their own, which removes every such
// file and then ends the program by the same signal. The list is changed only under its lock, so
// a file is made and listed, or put in place and dropped, with no removal in between.
#pragma once

#include <string>

namespace temporary_files {

// Blocks the terminating signals and starts the thread that takes them; called by main before any
// other thread is started (a thread inherits the blocked signals).
void guard_signals();

// The list held for one step: a file made (or renamed) while it is held is listed (or dropped)
// before a signal can remove anything.
class Held {
 public:
  Held();
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // The file name in the directory open as directory (AT_FDCWD: name as it stands), which stays
  // open while the file is listed.
  void add(int directory, const std::string& name) const;
  void drop(int directory, const std::string& name) const;
};

}  // namespace temporary_files
