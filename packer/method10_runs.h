// The run-length stage of the method 10 encoder: turns a member's bytes into the marker-coded
// stream that the LZW stage then codes, with 0x90 as the marker byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The fewest further copies of the byte delivered last that are sent as a marker and a count
// rather than as the bytes themselves. Two copies cost two bytes either way and are kept as
// bytes; on text and binaries 3 and 4 give the smallest packed data, 2 a little more.
inline constexpr int METHOD10_MIN_RUN_COPIES = 3;

// Returns the run-length coded form of `input`, the stream that the extractor's decoder turns back
// into `input`:
// - a byte other than 0x90 stands for itself and becomes the byte delivered last;
// - a 0x90 of the input is sent as 0x90 0x00 and leaves the byte delivered last as it was, so a
//   run never repeats a 0x90;
// - n further copies of the byte delivered last (METHOD10_MIN_RUN_COPIES <= n <= 254) are sent as
//   0x90 followed by the count n + 1; a longer run takes several such pairs in a row, and a run may
//   follow a literal 0x90 (it then repeats the byte before that 0x90).
// Before the first byte other than 0x90 there is no byte delivered last, and no run is sent.
std::vector<std::uint8_t> method10_encode_runs(std::span<const std::uint8_t> input);
