// The symbol code of one method 11 member: from the symbol counts to the code lengths, the flat
// code table the member carries and the bit pattern of each symbol.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "packer/method11_format.h"

namespace method11 {

// Longest symbol code built. The format sets no limit; this keeps a decoder's walk short and
// costs nothing measurable on real data.
inline constexpr int MAX_CODE_LENGTH = 15;

struct SymbolCode {
  std::array<BitCode, SYMBOL_COUNT> codes{};  // length 0 for a symbol without a leaf
  std::vector<std::uint16_t> table;           // the entries, position 0 first; the root pair last
  int entry_width = 0;                        // bit length of the largest entry
};

// Code lengths for the symbol counts of a member. The end symbol always gets a leaf; when it is
// the only symbol, a second leaf (a literal that never occurs) completes the tree.
std::array<std::uint8_t, SYMBOL_COUNT> symbol_code_lengths(
    const std::array<std::uint64_t, SYMBOL_COUNT>& counts);

// The table and bit patterns of a complete code with the given lengths (at least two nonzero).
// Pairs are laid out from the deepest level up, so every pointer is even and lies below the
// entry that holds it, and the root pair comes last.
SymbolCode build_symbol_code(const std::array<std::uint8_t, SYMBOL_COUNT>& lengths);

}  // namespace method11
