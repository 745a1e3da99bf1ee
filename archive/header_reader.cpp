// Member headers: validity test, recovery scan and pre-scan.
#include "archive/header_reader.h"

#include <cstring>

#include "archive/ext_records.h"
#include "archive/marker_scan.h"
#include "driver/console.h"
#include "driver/run_state.h"
#include "platform/file_position.h"

namespace {

constexpr std::uint16_t HEADER_SIZE = sizeof(MemberHeader);
constexpr std::uint32_t LARGEST_UNPACKED_HIGH = MAX_UNPACKED_SIZE >> 16;  // 0x01CA

std::uint8_t* header_bytes() { return reinterpret_cast<std::uint8_t*>(&run_state.member_header); }

bool accept(const MemberHeader& header) { return header.method != METHOD_END; }

// A candidate of the recovery scan: the 0x1A and the 28 bytes behind it, judged with the missing
// bytes of a short read at their cleared values.
bool take_header(const std::uint8_t* tail, std::uint16_t tail_count) {
  clear_header();
  run_state.member_header.marker = MEMBER_MARKER;
  std::memcpy(header_bytes() + 1, tail, tail_count);
  return header_is_valid(run_state.member_header);
}

// Scans from one past the damaged header's first byte for a 0x1A whose 28 following bytes pass the
// test. True with the candidate in member_header and member_handle on its first data byte; false
// at the end of the file or after a reported read error.
bool scan_for_header() {
  RunState& run = run_state;
  const std::uint32_t scan_start = run.scan_position;
  if (scan_for_candidate(run.member_handle, scan_start, MEMBER_MARKER, HEADER_SIZE - 1,
                         take_header) != ScanResult::FOUND) {
    return false;
  }
  if (run.quiet == 0) {
    print_string(MSG_SKIPPED);
    print_decimal(run.scan_position - scan_start);
    print_line(MSG_BYTES);
  }
  return true;
}

}  // namespace

bool header_is_valid(const MemberHeader& header) {
  if (header.marker != MEMBER_MARKER) return false;
  if (header.method > METHOD_MAX) return false;
  if (header.method == METHOD_END) return true;
  if ((header.packed_size & 0x80000000u) != 0) return false;
  if ((header.unpacked_size >> 16) > LARGEST_UNPACKED_HIGH) return false;
  return true;
}

void clear_header() {
  std::memset(header_bytes(), 0xFF, HEADER_SIZE);
  run_state.member_header.marker = 0x00;
}

bool read_member_header() {
  RunState& run = run_state;
  run.scan_position = forward_position(current_position(run.member_handle), 1);
  clear_header();
  std::uint16_t done = 0;
  const std::uint16_t error =
      dos::services().read_file(run.member_handle, header_bytes(), HEADER_SIZE, done);
  if (error != dos::OK) {
    report_dos_error(error);
    return false;
  }
  if (header_is_valid(run.member_header)) return accept(run.member_header);

  if (run.quiet == 0) print_line(MSG_BAD_HEADER);
  if (!scan_for_header()) return false;
  return accept(run.member_header);
}

void pre_scan() {
  RunState& run = run_state;
  run.quiet = 1;
  // The next header lies 29 + packed_size bytes behind this one's first byte, that is
  // scan_position + 28 + packed_size.
  while (read_member_header()) {
    seek_to(run.member_handle,
            forward_position(forward_position(run.scan_position, HEADER_SIZE - 1),
                             run.member_header.packed_size));
  }
  run.quiet = 0;

  // In a sound archive scan_position is one past the end marker's 0x1A, so this is the first
  // extended record.
  run.record_handle = run.member_handle;
  seek_to(run.record_handle, forward_position(run.scan_position, 1));
  run.entry_number = 0;
  read_ext_record();
  process_ext_records();
}
