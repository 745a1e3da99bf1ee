// The recovery scan, read in blocks: the result is that of reading one byte at a time and the
// tail behind each marker, without a DOS call per byte.
#include "archive/marker_scan.h"

#include <cstring>

#include "driver/console.h"
#include "driver/run_state.h"
#include "platform/file_position.h"

namespace {
constexpr std::uint16_t LARGEST_TAIL = 32;
}

ScanResult scan_for_candidate(dos::Handle handle, std::uint32_t start, std::uint8_t marker,
                              std::uint16_t tail_size, CandidateTest* take) {
  RunState& run = run_state;
  dos::Services& dos = dos::services();
  std::uint8_t* const block = run.input_buffer;
  std::uint32_t block_start = start;
  for (;;) {
    seek_to(handle, block_start);
    std::uint16_t got = 0;
    std::uint16_t error = dos.read_file(handle, block, run.input_buffer_size, got);
    if (error != dos::OK) {
      report_dos_error(error);
      return ScanResult::READ_ERROR;
    }
    if (got == 0) return ScanResult::END_OF_FILE;

    for (std::uint16_t at = 0; at < got; ++at) {
      const void* hit = std::memchr(block + at, marker, got - at);
      if (hit == nullptr) break;
      at = static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(hit) - block);
      run.scan_position = forward_position(block_start, at + 1u);

      // The tail lies in the block, or runs past its end and is read on its own.
      const std::uint8_t* tail = block + at + 1;
      std::uint16_t tail_count = tail_size;
      std::uint8_t spill[LARGEST_TAIL];
      if (got - at - 1 < tail_size) {
        seek_to(handle, run.scan_position);
        error = dos.read_file(handle, spill, tail_size, tail_count);
        if (error != dos::OK) {
          report_dos_error(error);
          return ScanResult::READ_ERROR;
        }
        tail = spill;
      }
      if (take(tail, tail_count)) {
        seek_to(handle, forward_position(run.scan_position, tail_count));
        return ScanResult::FOUND;
      }
    }
    block_start = forward_position(block_start, got);
  }
}
