// The extraction run: the memory plan, finding and opening the extractor's own file, the pre-scan
// and the member loop; and the file-position helpers the archive reader shares.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Allocates the work area and both buffers, opens the own file twice and extracts every member
// into target_dir. The outcome is run_state.exit_code.
void run_extraction(const char* target_dir);

// Allocates a transfer buffer from the largest free block divided by divisor (2 for the input
// buffer, 1 for the output buffer): a multiple of 512 bytes from 1,024 to 65,024. On failure
// "Insufficient Memory" has been reported and size is 0.
std::uint8_t* allocate_buffer(std::uint16_t divisor, std::uint16_t& size);

// The path under which the extractor opens its own file.
const char* locate_self();

// The position of a handle (function 42h, method 1, distance 0).
std::uint32_t current_position(dos::Handle handle);
// Moves a handle to an absolute position (function 42h, method 0).
void seek_to(dos::Handle handle, std::uint32_t position);

// position + distance, held at 0xFFFFFFFF instead of wrapping: a position computed from damaged
// sizes may lie behind the end of the file, but never before where the reader stands.
constexpr std::uint32_t forward_position(std::uint32_t position, std::uint32_t distance) {
  const std::uint32_t sum = position + distance;
  return sum < position ? 0xFFFFFFFFu : sum;
}
