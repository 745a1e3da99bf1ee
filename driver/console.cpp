// Console output, questions and error reports; all output through DOS function 02h.
#include "driver/console.h"

#include "driver/run_state.h"
#include "platform/dos.h"

namespace {

// Entries of a code byte and an ASCIIZ message; the entry with code 0 ends the table and carries
// the message for every code without an entry of its own.
constexpr char ErrorTable[] =
    "\x0F"
    "Invalid drive\0"
    "\x64"
    "Disk read error\0"
    "\x65"
    "Disk full or write error\0"
    "\x00"
    "Disk Error";

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;

}  // namespace

void print_char(std::uint8_t c) { dos::services().write_char(c); }

void print_string(const char* text) {
  for (; *text != '\0'; ++text) print_char(static_cast<std::uint8_t>(*text));
}

void print_newline() {
  // DOS function 02h writes the byte as it is, so the carriage return has to be sent along with
  // the line feed.
  print_char(CR);
  print_char(LF);
}

void print_line(const char* text) {
  print_string(text);
  print_newline();
}

void format_decimal(std::uint32_t value, char* buffer) {
  // The digits are counted first, then written from the last one back.
  std::size_t count = 0;
  for (std::uint32_t rest = value; rest != 0 || count == 0; rest /= 10) ++count;
  buffer[count] = '\0';
  do {
    buffer[--count] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (count != 0);
}

void print_decimal(std::uint32_t value) {
  char digits[11];
  format_decimal(value, digits);
  print_string(digits);
}

void print_padded(std::uint32_t value, std::uint16_t width, char fill) {
  char digits[11];
  format_decimal(value, digits);
  std::uint16_t length = 0;
  while (digits[length] != '\0') ++length;
  for (; length < width; ++length) print_char(static_cast<std::uint8_t>(fill));
  print_string(digits);
}

void report_dos_error(std::uint16_t code) {
  run_state.exit_code = EXIT_DOS_ERROR;
  // Only the low byte is matched: 0x0165 finds the entry for 0x65.
  const std::uint8_t wanted = static_cast<std::uint8_t>(code);
  const char* entry = ErrorTable;
  for (;;) {
    const std::uint8_t entry_code = static_cast<std::uint8_t>(*entry);
    const char* message = entry + 1;
    // Code 0 matches whatever is wanted, which ends the walk, so that entry must stay last.
    if (entry_code == wanted || entry_code == 0) {
      print_line(message);
      return;
    }
    while (*message != '\0') ++message;
    entry = message + 1;
  }
}

void report_no_memory() {
  print_line(MSG_NO_MEMORY);
  // Raises the exit code but never lowers it, whereas report_dos_error overwrites it.
  if (run_state.exit_code < EXIT_NO_MEMORY) run_state.exit_code = EXIT_NO_MEMORY;
}

std::int32_t report_open_error(std::uint16_t code, const char* path) {
  // Whatever failed to open, a file of the run is not written: the own file (and so every
  // member), or the member's.
  run_state.not_written = 1;
  if (code < dos::INVALID_HANDLE) {
    print_string(MSG_COULD_NOT_OPEN);
    print_line(path);
  } else {
    report_dos_error(code);
  }
  return NO_HANDLE;
}

std::int32_t open_for_reading(const char* path) {
  dos::Handle handle = 0;
  const std::uint16_t error = dos::services().open_file(path, 0, handle);
  if (error != dos::OK) return report_open_error(error, path);
  return handle;
}

std::uint16_t ask_yes_no() {
  print_string(MSG_YES_NO);
  std::uint16_t answer;
  for (;;) {
    const std::uint8_t key = dos::services().read_key_with_echo();
    if (key == dos::KEY_END_OF_INPUT) {
      // Nobody answered: what the question was about is not done, and that is no success.
      run_state.not_written = 1;
      answer = 0;
      break;
    }
    if (key == 'N' || key == 'n') {
      answer = 0;
      break;
    }
    if (key == 'Y' || key == 'y') {
      answer = 1;
      break;
    }
  }
  print_newline();
  return answer;
}
