// The fixed prefix code of a method 11 match's distance prefix (64 values, 3 to 8 bits), and the
// two tables the decoder reads it with, both worked out from the code at compile time.
#pragma once

#include <array>
#include <cstdint>

// The code of each prefix value p = 0..63, written as its bits in the order they are read from the
// stream. Lengths 3 (once), 4 (three times), 5 (8), 6 (12), 7 (24) and 8 (16); the code is
// complete.
// clang-format off
inline constexpr std::array<const char*, 64> DISTANCE_PREFIX_CODES = {
    "000",                                                                      // p 0
    "0100",     "0010",     "0011",                                             // p 1..3
    "10000",    "01100",    "01010",    "01110",    "10001",    "01101",        // p 4..9
    "01011",    "01111",                                                        // p 10..11
    "101000",   "100100",   "101100",   "101010",   "100110",   "101110",       // p 12..17
    "101001",   "100101",   "101101",   "101011",   "100111",   "101111",       // p 18..23
    "1100000",  "1110000",  "1101000",  "1100100",  "1110100",  "1101100",      // p 24..29
    "1100010",  "1110010",  "1101010",  "1100110",  "1110110",  "1101110",      // p 30..35
    "1100001",  "1110001",  "1101001",  "1100101",  "1110101",  "1101101",      // p 36..41
    "1100011",  "1110011",  "1101011",  "1100111",  "1110111",  "1101111",      // p 42..47
    "11110000", "11111000", "11110100", "11111100", "11110010", "11111010",     // p 48..53
    "11110110", "11111110", "11110001", "11111001", "11110101", "11111101",     // p 54..59
    "11110011", "11111011", "11110111", "11111111",                             // p 60..63
};
// clang-format on

namespace method11_detail {

// Not constexpr: reaching it while a table is worked out stops the compilation.
inline void code_table_is_broken() {}

constexpr std::uint8_t code_length(const char* code) {
  std::uint8_t length = 0;
  while (code[length] != '\0') ++length;
  return length;
}

// The code as a number whose bit 0 is the first bit read.
constexpr unsigned code_bits(const char* code) {
  unsigned bits = 0;
  for (unsigned i = 0; code[i] != '\0'; ++i) bits |= static_cast<unsigned>(code[i] - '0') << i;
  return bits;
}

constexpr std::array<std::uint8_t, 64> make_lengths() {
  std::array<std::uint8_t, 64> lengths{};
  for (unsigned p = 0; p < 64; ++p) lengths[p] = code_length(DISTANCE_PREFIX_CODES[p]);
  return lengths;
}

// Entry i is the p whose code equals the low bits of i; a code of length k fills 2^(8-k) entries.
// Compilation fails if two codes claim an entry or an entry is left over, so the code is checked
// to be prefix-free and complete.
constexpr std::array<std::uint8_t, 256> make_lookup() {
  std::array<std::uint8_t, 256> lookup{};
  std::array<bool, 256> claimed{};
  for (unsigned p = 0; p < 64; ++p) {
    const unsigned length = code_length(DISTANCE_PREFIX_CODES[p]);
    const unsigned bits = code_bits(DISTANCE_PREFIX_CODES[p]);
    for (unsigned i = bits; i < 256; i += 1u << length) {
      if (claimed[i]) code_table_is_broken();  // two codes overlap
      claimed[i] = true;
      lookup[i] = static_cast<std::uint8_t>(p);
    }
  }
  for (bool entry_claimed : claimed) {
    if (!entry_claimed) code_table_is_broken();  // the code is not complete
  }
  return lookup;
}

}  // namespace method11_detail

// The code length of each prefix value p.
inline constexpr std::array<std::uint8_t, 64> distance_prefix_lengths =
    method11_detail::make_lengths();

// Indexed by the next 8 bits of the stream (the first bit read is bit 0): the p they begin with.
inline constexpr std::array<std::uint8_t, 256> distance_prefix_lookup =
    method11_detail::make_lookup();
