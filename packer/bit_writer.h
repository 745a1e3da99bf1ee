// Writes a bit stream least significant bit first: the first bit of a field lands in the lowest
// free bit of the current byte, and the bytes go out in the order they fill.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of `value` (count 0..32), bit 0 first.
  void put(std::uint32_t value, int count) {
    buffer_ |= static_cast<std::uint64_t>(value & mask(count)) << held_;
    held_ += count;
    while (held_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      held_ -= 8;
    }
  }

  // Completes the last byte with zero bits.
  void flush() {
    if (held_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ = 0;
      held_ = 0;
    }
  }

 private:
  static std::uint32_t mask(int count) {
    return count >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << count) - 1;
  }

  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
};
