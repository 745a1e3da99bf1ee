// File positions of DOS handles: where a handle stands, moving it to an absolute position, and
// position arithmetic that cannot wrap. Both the archive reader and the extraction run use them.
#pragma once

#include <cstdint>

#include "platform/dos.h"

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
