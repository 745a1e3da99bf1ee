// The reader's findings on the console, and the one copy of the recovery scan over a DOS handle.
#include "driver/reader_console.h"

#include "driver/console.h"
#include "driver/run_state.h"

void ReaderConsole::bad_header() {
  if (run_state.quiet == 0) print_line(MSG_BAD_HEADER);
}

void ReaderConsole::skipped(std::uint32_t count) {
  if (run_state.quiet != 0) return;
  print_string(MSG_SKIPPED);
  print_decimal(count);
  print_line(MSG_BYTES);
}

void ReaderConsole::read_error(std::uint16_t code) { report_dos_error(code); }

template std::uint16_t scan_for_candidate<DosHandleSource>(DosHandleSource, std::uint32_t&,
                                                           const ScanTarget&);
