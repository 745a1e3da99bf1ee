// The recovery scan shared by the header reader and the record reader: forward from a position,
// every byte equal to a marker is a candidate, judged together with the bytes that follow it. The
// file is read in blocks; the result is that of reading one byte at a time and the tail behind
// each marker, without a read per byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "archive/byte_source.h"
#include "platform/file_position.h"

// What a scan ends with: SCAN_FOUND, SCAN_END_OF_FILE, or the DOS error code of a failed read.
inline constexpr std::uint16_t SCAN_FOUND = 0;
inline constexpr std::uint16_t SCAN_END_OF_FILE = 0xFFFF;

// Judges a candidate from the tail_count bytes behind its marker (fewer than asked only where the
// file ends), with the context its caller gave; true takes it.
using CandidateTest = bool(void* context, const std::uint8_t* tail, std::uint16_t tail_count);

// What a scan looks for: the marker, how many bytes behind it judge a candidate, and the test.
struct ScanTarget {
  std::uint8_t marker;
  std::uint16_t tail_size;  // at most LARGEST_SCAN_TAIL
  CandidateTest* take;
  void* context;
};

inline constexpr std::uint16_t LARGEST_SCAN_TAIL = 32;

// Scans source from scan_position for target.marker. For each one met, scan_position becomes the
// position just past it and target.take judges it. SCAN_FOUND: the candidate was taken, source
// stands behind its tail. SCAN_END_OF_FILE: none was taken. Otherwise a read failed with that DOS
// error code.
template <class Source>
std::uint16_t scan_for_candidate(Source source, std::uint32_t& scan_position,
                                 const ScanTarget& target) {
  const ScanBlock block = source.block();
  std::uint8_t* const bytes = block.bytes;
  std::uint32_t block_start = scan_position;
  for (;;) {
    source.seek(block_start);
    std::uint16_t got = 0;
    std::uint16_t error = source.read(bytes, block.size, got);
    if (error != 0) return error;
    if (got == 0) return SCAN_END_OF_FILE;

    for (std::uint16_t at = 0; at < got; ++at) {
      const void* hit = std::memchr(bytes + at, target.marker, got - at);
      if (hit == nullptr) break;
      at = static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(hit) - bytes);
      scan_position = forward_position(block_start, at + 1u);

      // The tail lies in the block, or runs past its end and is read on its own.
      const std::uint8_t* tail = bytes + at + 1;
      std::uint16_t tail_count = target.tail_size;
      std::uint8_t spill[LARGEST_SCAN_TAIL];
      if (got - at - 1 < target.tail_size) {
        source.seek(scan_position);
        error = source.read(spill, target.tail_size, tail_count);
        if (error != 0) return error;
        tail = spill;
      }
      if (target.take(target.context, tail, tail_count)) {
        source.seek(forward_position(scan_position, tail_count));
        return SCAN_FOUND;
      }
    }
    block_start = forward_position(block_start, got);
  }
}
