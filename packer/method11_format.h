// The encoder's view of method 11 packed data: the symbol alphabet, the window, the number of
// low distance bits at each output position, and the fixed prefix code of the distance's high part.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "decoders/method11_tables.h"

namespace method11 {

inline constexpr int LITERAL_COUNT = 256;
inline constexpr int END_SYMBOL = 256;
inline constexpr int SYMBOL_COUNT = 315;  // literals, the end symbol, match lengths 3..60
inline constexpr int MIN_MATCH = 3;
inline constexpr int MAX_MATCH = 60;
inline constexpr int WINDOW_SIZE = 8192;
// Largest number of table entries a decoder accepts.
inline constexpr int MAX_TABLE_COUNT = 629;
// The output position starts at this value for a member's first byte. The same number of spaces
// stands in front of the member's data in the encoder's buffer, so a buffer index is the output
// position itself: every match into the spaces before the member has a twin of equal cost or less
// whose source lies in these spaces.
inline constexpr std::size_t POSITION_BIAS = 60;

constexpr int match_symbol(int length) { return length + 254; }

// Number of plain low bits of a distance coded at output position `position`.
constexpr int low_bit_count(std::size_t position) {
  if (position >= 4096) return 7;
  return std::bit_width(position / 32) - 1;
}

// Largest distance codable at `position`: 64 high parts of 2^n each.
constexpr int max_distance(std::size_t position) { return 64 << low_bit_count(position); }

struct BitCode {
  std::uint16_t bits = 0;   // the first bit to be sent in bit 0
  std::uint8_t length = 0;  // number of bits
};

constexpr std::array<BitCode, 64> make_distance_prefix_code() {
  std::array<BitCode, 64> codes{};
  for (std::size_t p = 0; p < codes.size(); ++p) {
    const char* text = ::DISTANCE_PREFIX_CODES[p];  // the code the decoder reads with
    for (int i = 0; text[i] != '\0'; ++i) {
      if (text[i] == '1') codes[p].bits |= static_cast<std::uint16_t>(1u << i);
      codes[p].length = static_cast<std::uint8_t>(i + 1);
    }
  }
  return codes;
}

inline constexpr std::array<BitCode, 64> DISTANCE_PREFIX_CODE = make_distance_prefix_code();

}  // namespace method11
