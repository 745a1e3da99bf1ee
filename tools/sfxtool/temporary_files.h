// sfxtool's side of the temporary files: the one lock under which its threads use the disk
// writer (host/staged_files.h, whose table lists every temporary file), and the signals that end
// it: SIGTERM, SIGINT and SIGHUP are taken by a thread of their own, which removes every such file
// and then ends the program by the same signal. A file is made, or put in place, under the lock,
// with no removal in between.
#pragma once

namespace temporary_files {

// Blocks the terminating signals and starts the thread that takes them; called by main before any
// other thread is started (a thread inherits the blocked signals).
void guard_signals();

// The disk writer held for one step (a file made, put in place or removed): no other thread and no
// terminating signal comes in between.
class Held {
 public:
  Held();
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace temporary_files
