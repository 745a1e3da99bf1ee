// The progress line: drawn with a carriage return and an erase to the end of the line, cut to the
// terminal's width.
#include "tools/sfxtool/progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/tools/terminal.h"

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);

// The shown progress, not owned; the destructor resets it so that clear_active never reaches a
// dead object.
Progress* active = nullptr;

// Steps of 1000: 999 gives "999 bytes", 1500 gives "1.5 KB". GB is the last unit, so larger
// amounts just grow in digits.
std::string amount(double bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 3) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::size_t terminal_width() {
  const unsigned columns = host::terminal_columns(STDERR_FILENO);
  return columns > 10 ? columns : 80;
}

// The first `columns` characters of UTF-8 text.
std::string cut(const std::string& text, std::size_t columns) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls before
    // a lead byte. With columns 2, "aéb" stops at byte 3 and gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == columns) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

// The first draw is due one interval after the start, so a short job shows no line.
Progress::Progress(bool enabled, const char* verb, std::uint64_t total)
    : shown_(enabled && ::isatty(STDERR_FILENO) == 1),
      verb_(verb),
      total_(total),
      owner_(std::this_thread::get_id()),
      start_(std::chrono::steady_clock::now()),
      next_draw_(start_ + REDRAW_INTERVAL) {
  if (shown_) active = this;
}

Progress::~Progress() {
  clear();
  if (active == this) active = nullptr;
}

void Progress::add(std::uint64_t bytes) {
  done_.fetch_add(bytes, std::memory_order_relaxed);
  // Other threads touch only the atomic count; the text and the drawing state have no lock and
  // belong to the owner.
  if (std::this_thread::get_id() == owner_) tick();
}

void Progress::set_current(const std::string& name) {
  current_ = name;
  tick();
}

void Progress::tick() {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + REDRAW_INTERVAL;
  draw();
}

void Progress::draw() {
  const std::uint64_t done = done_.load(std::memory_order_relaxed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = std::string(verb_) + " " + amount(static_cast<double>(done)) + " of " +
                     amount(static_cast<double>(total_));
  // An empty total would divide by zero, so the percentage is left out.
  if (total_ != 0) line += " (" + std::to_string(done * 100 / total_) + "%)";
  if (seconds > 0) line += ", " + amount(static_cast<double>(done) / seconds) + "/s";
  line += "  " + current_;
  // One column stays free so that the line does not wrap; a carriage return could not go back over
  // a wrapped one.
  std::cerr << "\r\033[K" << cut(line, terminal_width() - 1) << std::flush;
  drawn_ = true;
}

void Progress::clear() {
  if (drawn_) std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

void Progress::clear_active() {
  if (active != nullptr) active->clear();
}
