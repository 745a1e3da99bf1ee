// The DOS console on Linux: characters written to standard output (on a terminal as the pictures
// a DOS screen shows, buffered otherwise) and keys read from standard input, one key without Enter
// on a terminal.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/text/cp437.h"
#include "platform/linux/host_dos.h"
#include "platform/linux/host_process.h"

namespace dos {

void HostDos::put_console_bytes(const char* bytes, std::size_t count) {
  if (console_used_ + count > sizeof console_buffer_) flush_console();
  std::memcpy(console_buffer_ + console_used_, bytes, count);
  console_used_ += count;
}

void HostDos::write_char(std::uint8_t c) {
  if (!console_is_terminal_) {
    // The byte as it is: one store, a write only when the buffer is full.
    if (console_used_ == sizeof console_buffer_) flush_console();
    console_buffer_[console_used_++] = static_cast<char>(c);
    return;
  }
  // On a terminal the bytes show as the characters a DOS screen would show; control codes other
  // than the ones the console acts on appear as their pictures, never as terminal commands.
  const bool acted_on = c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
  char utf8[4];
  const std::size_t len = cp437::put_utf8(cp437::to_unicode(c, !acted_on), utf8);
  put_console_bytes(utf8, len);
}

void HostDos::flush_console() {
  std::size_t at = 0;
  while (at < console_used_ && !console_broken_) {
    const ssize_t n = ::write(STDOUT_FILENO, console_buffer_ + at, console_used_ - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      console_broken_ = true;  // output is dropped from here on; the extraction goes on
    }
  }
  console_used_ = 0;
}

void HostDos::before_file_service() {
  // On a terminal the console is shown as it goes, so that the progress bar moves.
  if (console_is_terminal_ && console_used_ != 0) flush_console();
}

std::uint8_t HostDos::read_key_with_echo() {
  flush_console();
  for (;;) {
    if (input_ended_) return KEY_END_OF_INPUT;
    unsigned char key = 0;
    ssize_t n;
    struct termios saved_terminal;
    const bool terminal =
        ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    if (terminal) {
      // One key without Enter: no line editing, no terminal echo (the echo is the console's).
      struct termios raw = saved_terminal;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // A signal that ends the program while the key is awaited restores the terminal too; after
      // a stop and a continue the one-key mode is set again before the key is read.
      host_process::set_terminal(saved_terminal, raw);
      while ((n = ::read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
        host_process::set_terminal_again();
      }
      host_process::restore_terminal();
    } else {
      do n = ::read(STDIN_FILENO, &key, 1);
      while (n < 0 && errno == EINTR);
    }
    // The end of standard input, or on a terminal its end-of-file key (Ctrl-D), answers every
    // question, silently: a question would otherwise wait for ever.
    if (n != 1 || (terminal && saved_terminal.c_cc[VEOF] != _POSIX_VDISABLE &&
                   key == saved_terminal.c_cc[VEOF])) {
      input_ended_ = true;
      return KEY_END_OF_INPUT;
    }
    write_char(key);
    // A Ctrl-Z in the input is a key like any other, shown and passed over: only the end of the
    // input is its end.
    if (key != KEY_END_OF_INPUT) return key;
  }
}

}  // namespace dos
