// The extractor's header reader on run_state and member_handle, and its quiet pre-scan.
#include "driver/member_headers.h"

#include "archive/header_reader.h"
#include "driver/ext_records.h"
#include "driver/reader_console.h"
#include "driver/run_state.h"

namespace {

// The header reader's surroundings in the extractor: member_handle, the state record, the input
// buffer for the scan, the console.
struct MemberHandleReader : ReaderConsole {
  DosHandleSource source() { return {run_state.member_handle}; }
  MemberHeader& header() { return run_state.member_header; }
  std::uint32_t& scan_position() { return run_state.scan_position; }
  // A damaged header met by the member loop: its member is lost, not written.
  void bad_header() {
    ReaderConsole::bad_header();
    if (run_state.quiet == 0) run_state.not_written = 1;
  }
};

}  // namespace

bool read_member_header() {
  MemberHandleReader reader;
  return read_member_header_with(reader);
}

void pre_scan() {
  RunState& run = run_state;
  run.quiet = 1;
  while (read_member_header()) {
    seek_to(run.member_handle,
            next_header_position(member_data_position(run.scan_position), run.member_header));
  }
  run.quiet = 0;

  run.record_handle = run.member_handle;
  seek_to(run.record_handle, first_record_position(run.scan_position));
  run.entry_number = 0;
  read_ext_record();
  process_ext_records();
}
