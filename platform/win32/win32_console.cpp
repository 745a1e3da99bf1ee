// Console output and key input over the Win32 console API, or over the files they are redirected
// to.
#include "platform/win32/win32_console.h"

#include "host/text/cp437.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_process.h"

namespace dos {
namespace {

constexpr char32_t CTRL_Z = 0x1A;

// GetConsoleMode succeeds only on a console handle, so its failure is what marks a file or a pipe.
bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// WriteFile may take fewer bytes than asked, so the rest is sent again until count is 0. A success
// that wrote nothing counts as a failure, since the loop would otherwise never end.
void write_all(HANDLE handle, const void* bytes, DWORD count, bool& broken) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count != 0 && !broken) {
    DWORD done = 0;
    if (WriteFile(handle, p, count, &done, nullptr) == 0 || done == 0) {
      broken = true;
      return;
    }
    p += done;
    count -= done;
  }
}

// Here count and done are UTF-16 units, not bytes, so text advances by whole units.
void write_screen(HANDLE handle, const wchar_t* text, DWORD count, bool& broken) {
  while (count != 0 && !broken) {
    DWORD done = 0;
    if (WriteConsoleW(handle, text, count, &done, nullptr) == 0 || done == 0) {
      broken = true;
      return;
    }
    text += done;
    count -= done;
  }
}

}  // namespace

void Win32Console::open() {
  output_ = GetStdHandle(STD_OUTPUT_HANDLE);
  input_ = GetStdHandle(STD_INPUT_HANDLE);
  screen_ = is_console(output_);
}

void Win32Console::put(std::uint8_t c) {
  // A full buffer is emptied before the byte is stored, which keeps the index below the size of
  // buffer_.
  if (used_ == sizeof buffer_) flush();
  buffer_[used_++] = c;
}

void Win32Console::flush() {
  if (used_ != 0 && !broken_ && output_ != nullptr && output_ != INVALID_HANDLE_VALUE) {
    if (!screen_) {
      write_all(output_, buffer_, static_cast<DWORD>(used_), broken_);
    } else {
      // The characters a DOS screen shows: the codes the console acts on as they are, every other
      // control code as its picture. None is beyond the first plane: one unit each.
      wchar_t text[sizeof buffer_];
      for (std::size_t i = 0; i < used_; ++i) {
        const std::uint8_t c = buffer_[i];
        const bool acted_on = c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
        text[i] = static_cast<wchar_t>(cp437::to_unicode(c, !acted_on));
      }
      write_screen(output_, text, static_cast<DWORD>(used_), broken_);
    }
  }
  // Reset even when the output was dropped: put relies on a flush always making room.
  used_ = 0;
}

int Win32Console::read_key() {
  DWORD saved;
  if (input_ != nullptr && GetConsoleMode(input_, &saved) != 0) {
    // One key without Enter and without the console's echo; Ctrl+C still ends the program.
    win32_process::set_input_mode(input_, saved,
                                  (saved | ENABLE_PROCESSED_INPUT) &
                                      ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    wchar_t units[2];
    DWORD got = 0;
    const bool read = ReadConsoleW(input_, units, 1, &got, nullptr) != 0 && got == 1;
    // A character beyond the first plane arrives as two units. The second is taken now, or it
    // would be read as the answer to the next question.
    if (read && units[0] >= 0xD800 && units[0] <= 0xDBFF) {
      DWORD more = 0;
      if (ReadConsoleW(input_, units + 1, 1, &more, nullptr) != 0 && more == 1) got = 2;
    }
    win32_process::restore_input_mode();
    if (!read) return -1;
    const wchar_t* p = units;
    const char32_t c = wide_text::take(p, units + got);
    if (c == CTRL_Z) return -1;
    const int byte = cp437::from_unicode(c);
    // A character that code page 437 lacks becomes '?', because a negative result would mean the
    // end of input to the caller.
    return byte < 0 ? '?' : byte;
  }
  std::uint8_t byte = 0;
  DWORD got = 0;
  // At the end of a file ReadFile succeeds with got 0, hence the test of the count. A byte 0x1A
  // from a file is returned like any other.
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE ||
      ReadFile(input_, &byte, 1, &got, nullptr) == 0 || got != 1) {
    return -1;
  }
  return byte;
}

// This writes straight to the handle, past the buffer of Win32Console, so bytes still held there
// come out later.
void put_host_text(DWORD standard_handle, const char* text) {
  const HANDLE handle = GetStdHandle(standard_handle);
  bool broken = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  const bool screen = is_console(handle);
  const char* end = text;
  while (*end != '\0') ++end;
  // Line by line, each line end written as CR LF.
  for (const char* line = text; line < end && !broken;) {
    const char* stop = line;
    while (stop < end && *stop != '\n') ++stop;
    if (screen) {
      wchar_t wide[512];
      DWORD n = 0;
      for (const char* p = line; p < stop && !broken;) {
        // One character may need two units, so the array is written out once n reaches 511 of its
        // 512.
        if (n + 2 > sizeof wide / sizeof wide[0]) {
          write_screen(handle, wide, n, broken);
          n = 0;
        }
        n += wide_text::put(cp437::take_utf8(p, stop), wide + n);
      }
      write_screen(handle, wide, n, broken);
    } else {
      write_all(handle, line, static_cast<DWORD>(stop - line), broken);
    }
    // A last line without '\n' gets no line end of its own.
    if (stop < end) {
      if (screen) {
        write_screen(handle, L"\r\n", 2, broken);
      } else {
        write_all(handle, "\r\n", 2, broken);
      }
    }
    line = stop + 1;
  }
}

}  // namespace dos
