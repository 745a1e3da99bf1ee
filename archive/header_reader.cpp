// Member headers: the validity test and the candidate test of the recovery scan.
#include "archive/header_reader.h"

#include <cstring>

namespace {

constexpr std::uint32_t LARGEST_UNPACKED_HIGH = MAX_UNPACKED_SIZE >> 16;  // 0x01CA

}  // namespace

bool header_is_valid(const MemberHeader& header) {
  if (header.marker != MEMBER_MARKER) return false;
  if (header.method > METHOD_MAX) return false;
  // The end marker is only two bytes long, so the size fields hold whatever follows it, or the
  // 0xFF fill, and are not judged.
  if (header.method == METHOD_END) return true;
  if ((header.packed_size & 0x80000000u) != 0) return false;
  if ((header.unpacked_size >> 16) > LARGEST_UNPACKED_HIGH) return false;
  return true;
}

void clear_header(MemberHeader& header) {
  // A header cut one byte short keeps 0xFF as the top byte of unpacked_size, so its high half is
  // at least 0xFF00 and fails the test.
  std::memset(&header, 0xFF, sizeof header);
  header.marker = 0x00;
}

bool take_header_candidate(void* header, const std::uint8_t* tail, std::uint16_t tail_count) {
  MemberHeader& candidate = *static_cast<MemberHeader*>(header);
  clear_header(candidate);
  candidate.marker = MEMBER_MARKER;
  // Lands on the method byte onwards; a tail_count above 28 would write past the header.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&candidate) + 1, tail, tail_count);
  return header_is_valid(candidate);
}
