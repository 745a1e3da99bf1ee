// The method 11 encoder: packs a member's bytes into method 11 packed data, that is the code
// table's count and entry width, the table, the coded symbols, the end symbol and zero bits up to
// the next byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Levels of method11_encode; a level outside 1..3 is taken as the nearest of them.
inline constexpr int METHOD11_FASTEST = 1;        // greedy matching, short hash chains
inline constexpr int METHOD11_DEFAULT_LEVEL = 2;  // lazy matching
inline constexpr int METHOD11_BEST = 3;           // shortest-path parse, refined over passes

// The packed data of a member holding `input`. Returns an empty vector (never valid packed data)
// when the input is 4 GiB or more.
std::vector<std::uint8_t> method11_encode(std::span<const std::uint8_t> input,
                                          int level = METHOD11_DEFAULT_LEVEL);
