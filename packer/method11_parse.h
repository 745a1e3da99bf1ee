// Turns a member's bytes into method 11 steps (literal runs and matches) with a hash-chain match
// finder over the 8192-byte window: greedy, lazy, or an optimal parse under the symbol costs the
// member's own code will have.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "packer/method11_format.h"

namespace method11 {

// A run of `literals` input bytes followed by one match; the last sequence of a parse may have no
// match (`length` 0). The distance counts back from the match's first byte; it may reach into the
// spaces in front of the member.
struct Sequence {
  std::uint32_t literals = 0;
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

enum class ParseMode { greedy, lazy, optimal };

// The steps that produce `input`, in order. Inputs are limited to below 4 GiB.
std::vector<Sequence> parse(std::span<const std::uint8_t> input, ParseMode mode);

// How often each symbol is sent for these steps, the end symbol included.
std::array<std::uint64_t, SYMBOL_COUNT> count_symbols(std::span<const std::uint8_t> input,
                                                      const std::vector<Sequence>& sequences);

}  // namespace method11
