// Optimal prefix-code lengths for a set of symbol weights, with a limit on the longest code
// (package-merge).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Code lengths for the symbols of `weights`: 0 for a symbol of weight 0, otherwise 1..max_length,
// minimising the sum of weight x length among complete prefix codes no longer than max_length.
// A single symbol of nonzero weight gets length 1 (its code has a free sibling); with two or more
// the code is complete (the sum of 2^-length is 1). Needs 2^max_length >= the number of weighted
// symbols; max_length is at most 31.
std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint64_t> weights,
                                               int max_length);
