// Member headers: validity test, recovery scan and pre-scan.
#include "archive/header_reader.h"

#include <cstring>

#include "archive/ext_records.h"
#include "driver/console.h"
#include "driver/run.h"
#include "driver/run_state.h"

namespace {

constexpr std::uint16_t HEADER_SIZE = sizeof(MemberHeader);
constexpr std::uint32_t LARGEST_UNPACKED_HIGH = MAX_UNPACKED_SIZE >> 16;  // 0x01CA

std::uint8_t* header_bytes() { return reinterpret_cast<std::uint8_t*>(&run_state.member_header); }

bool accept(const MemberHeader& header) { return header.method != METHOD_END; }

// Scans byte by byte from one past the damaged header's first byte for a 0x1A whose 28 following
// bytes pass the test. True with the candidate in member_header; false at the end of the file or
// after a reported read error.
bool scan_for_header() {
  RunState& run = run_state;
  dos::Services& dos = dos::services();
  const std::uint32_t scan_start = run.scan_position;
  seek_to(run.member_handle, scan_start);
  for (;;) {
    std::uint8_t byte = 0;
    std::uint16_t done = 0;
    std::uint16_t error = dos.read_file(run.member_handle, &byte, 1, done);
    if (error != dos::OK) {
      report_dos_error(error);
      return false;
    }
    if (done == 0) return false;
    if (byte != MEMBER_MARKER) continue;

    run.scan_position = current_position(run.member_handle);
    clear_header();
    run.member_header.marker = MEMBER_MARKER;
    error = dos.read_file(run.member_handle, header_bytes() + 1, HEADER_SIZE - 1, done);
    if (error != dos::OK) {
      report_dos_error(error);
      return false;
    }
    if (header_is_valid(run.member_header)) break;
    seek_to(run.member_handle, run.scan_position);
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
