// Which memory the DOS image can address: all of it lies in the one 64 KB segment that begins at
// the PSP (the tiny memory model), so a block from function 48h is usable only when all of it lies
// inside that segment.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr std::uint16_t SEGMENT_PARAGRAPHS = 0x1000;  // 64 KB

// Where the block of `paragraphs` at block_segment begins inside the program's segment, in
// paragraphs; -1 when some of it lies outside (below the PSP, or past the segment's end).
constexpr std::int32_t block_offset_in_segment(std::uint16_t program_segment,
                                               std::uint16_t block_segment,
                                               std::uint16_t paragraphs) {
  const auto start = static_cast<std::uint16_t>(block_segment - program_segment);
  if (start >= SEGMENT_PARAGRAPHS || paragraphs > SEGMENT_PARAGRAPHS - start) return -1;
  return start;
}

}  // namespace dos
