// Member headers: the validity test, the candidate test of the recovery scan, and the extractor's
// header reader and pre-scan on run_state.
#include "archive/header_reader.h"

#include <cstring>

#include "archive/ext_records.h"
#include "archive/reader_console.h"
#include "driver/run_state.h"

namespace {

constexpr std::uint32_t LARGEST_UNPACKED_HIGH = MAX_UNPACKED_SIZE >> 16;  // 0x01CA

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

bool header_is_valid(const MemberHeader& header) {
  if (header.marker != MEMBER_MARKER) return false;
  if (header.method > METHOD_MAX) return false;
  if (header.method == METHOD_END) return true;
  if ((header.packed_size & 0x80000000u) != 0) return false;
  if ((header.unpacked_size >> 16) > LARGEST_UNPACKED_HIGH) return false;
  return true;
}

void clear_header(MemberHeader& header) {
  std::memset(&header, 0xFF, sizeof header);
  header.marker = 0x00;
}

bool take_header_candidate(void* header, const std::uint8_t* tail, std::uint16_t tail_count) {
  MemberHeader& candidate = *static_cast<MemberHeader*>(header);
  clear_header(candidate);
  candidate.marker = MEMBER_MARKER;
  std::memcpy(reinterpret_cast<std::uint8_t*>(&candidate) + 1, tail, tail_count);
  return header_is_valid(candidate);
}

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
