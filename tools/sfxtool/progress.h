// The progress line of long jobs on a terminal: bytes done of the total, the rate and the current
// member, on standard error, redrawn at most four times a second; never shown when standard error
// is no terminal. Other output takes the line away first (warn, say), and it comes back at the
// next redraw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class Progress {
 public:
  // verb: what is being done ("packing", "testing", "extracting"). Shown only when enabled and
  // standard error is a terminal.
  Progress(bool enabled, const char* verb, std::uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Bytes done; from any thread. On the thread that made the progress it may also redraw.
  void add(std::uint64_t bytes);
  // The member being worked on, and a redraw when one is due (the thread that made it only).
  void set_current(const std::string& name);
  void tick();
  // Takes the line away.
  void clear();
  // Takes away the line of the progress being shown, if any.
  static void clear_active();

 private:
  void draw();

  bool shown_;
  const char* verb_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::string current_;
  std::thread::id owner_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_draw_;
  bool drawn_ = false;
};
