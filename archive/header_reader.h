// Reading member headers: the validity test and the byte-by-byte recovery scan past a damaged
// header. The rules are written once, for any byte source: the extractor reads through
// member_handle and reports on the console (driver/member_headers.h); the host tools read a file
// and keep what they find.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "archive/marker_scan.h"
#include "platform/file_position.h"

// The fixed test a header must pass: marker 0x1A, method at most 11; for any method but 0 also
// packed_size below 2^31 and the high 16 bits of unpacked_size at most 0x01CA.
bool header_is_valid(const MemberHeader& header);

// Fills header so that whatever a short read leaves untouched judges as invalid: marker 0x00, the
// other 28 bytes 0xFF.
void clear_header(MemberHeader& header);

// The recovery scan's test of a 0x1A and the tail_count bytes behind it: header (a MemberHeader)
// receives the candidate, missing bytes at their cleared values; true when it is valid.
bool take_header_candidate(void* header, const std::uint8_t* tail, std::uint16_t tail_count);

// Where an accepted header's data begins: the header's first byte plus 29, from the scan_position
// of its read.
constexpr std::uint32_t member_data_position(std::uint32_t scan_position) {
  return forward_position(scan_position, MEMBER_HEADER_SIZE - 1);
}
// Where the next header lies: behind the member's packed_size bytes of data.
constexpr std::uint32_t next_header_position(std::uint32_t data_position,
                                             const MemberHeader& header) {
  return forward_position(data_position, header.packed_size);
}
// Where the extended records begin once the member list has ended: one past the marker of the
// last header read, which in a sound archive is the byte behind the two-byte end marker.
constexpr std::uint32_t first_record_position(std::uint32_t scan_position) {
  return forward_position(scan_position, 1);
}

// Reads the header expected where reader.source() stands, recovering from damage. True: header()
// holds a member (method 1 to 11) and the source stands on its first data byte. False: the end
// marker was read, the file ended before a header passed the test, or a read failed.
//
// Reader supplies the surroundings:
//   source()          the byte source (archive/byte_source.h)
//   header()          MemberHeader&, the header read
//   scan_position()   std::uint32_t&, one past the marker byte of the header being read
//   bad_header()      a damaged header was met
//   skipped(n)        the scan found a header n bytes after the damaged one's first byte
//   read_error(code)  a read failed with this DOS error code
template <class Reader>
bool read_member_header_with(Reader& reader) {
  auto source = reader.source();
  MemberHeader& header = reader.header();
  std::uint32_t& scan_position = reader.scan_position();
  scan_position = forward_position(source.position(), 1);
  clear_header(header);
  std::uint16_t done = 0;
  std::uint16_t error = source.read(&header, MEMBER_HEADER_SIZE, done);
  if (error != 0) {
    reader.read_error(error);
    return false;
  }
  if (header_is_valid(header)) return header.method != METHOD_END;

  // Damaged: scan from one past its first byte for a 0x1A whose 28 following bytes pass the test.
  reader.bad_header();
  const std::uint32_t scan_start = scan_position;
  const ScanTarget target = {MEMBER_MARKER, MEMBER_HEADER_SIZE - 1, take_header_candidate, &header};
  error = scan_for_candidate(source, scan_position, target);
  if (error != SCAN_FOUND) {
    if (error != SCAN_END_OF_FILE) reader.read_error(error);
    return false;
  }
  reader.skipped(scan_position - scan_start);
  return header.method != METHOD_END;
}
