// The run-length stage of the method 10 encoder (see method10_runs.h).
#include "packer/method10_runs.h"

#include <algorithm>
#include <cstddef>

#include "decoders/method10.h"

namespace {

// Largest count byte, 255, stands for 254 further copies.
constexpr std::size_t MAX_RUN_COPIES = 254;

}  // namespace

std::vector<std::uint8_t> method10_encode_runs(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> stream;
  stream.reserve(input.size() + input.size() / 8 + 16);

  bool have_previous = false;  // a byte other than 0x90 has been delivered
  std::uint8_t previous = 0;   // the byte a run repeats
  std::size_t position = 0;
  const std::size_t size = input.size();
  while (position < size) {
    const std::uint8_t byte = input[position];
    if (have_previous && byte == previous) {
      const std::size_t limit = std::min(size, position + MAX_RUN_COPIES);
      std::size_t end = position + 1;
      while (end < limit && input[end] == previous) ++end;
      const std::size_t copies = end - position;
      if (copies >= static_cast<std::size_t>(METHOD10_MIN_RUN_COPIES)) {
        stream.push_back(RUN_MARKER);
        stream.push_back(static_cast<std::uint8_t>(copies + 1));
        position = end;
        continue;
      }
    }
    if (byte == RUN_MARKER) {
      stream.push_back(RUN_MARKER);
      stream.push_back(0);
    } else {
      stream.push_back(byte);
      previous = byte;
      have_previous = true;
    }
    ++position;
  }
  return stream;
}
