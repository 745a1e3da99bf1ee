// The DOS console on Windows. Output is code page 437: on a console window it is shown through
// WriteConsoleW as the characters a DOS screen shows (control codes other than the ones the
// console acts on as their pictures), and redirected it is written as the bytes themselves. A key
// is read from a console without Enter and without the console's own echo; from a file or a pipe
// it is the next byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_api.h"

namespace dos {

class Win32Console {
 public:
  // Reads what standard output and input are.
  void open();

  void put(std::uint8_t c);
  // Writes out what the console holds.
  void flush();
  // On a console window the output is shown as it goes (before each file service), so that the
  // progress bar moves.
  void show() {
    if (screen_ && used_ != 0) flush();
  }

  // The next key (echoed by the caller), or -1 once standard input has ended: the end of a file
  // or pipe, or Ctrl+Z typed on the console.
  int read_key();

 private:
  HANDLE output_ = nullptr;
  HANDLE input_ = nullptr;
  bool screen_ = false;  // standard output is a console window
  bool broken_ = false;  // writing failed: output is dropped from here on
  std::size_t used_ = 0;
  std::uint8_t buffer_[8192];
};

// Text of the host's own (usage, refusals), UTF-8 with LF line ends, on standard output or error:
// on a console window as its characters with CR LF, redirected as UTF-8 with CR LF.
void put_host_text(DWORD standard_handle, const char* text);

}  // namespace dos
