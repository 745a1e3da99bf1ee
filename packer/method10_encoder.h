// The method 10 encoder: a member's bytes through the 0x90 run-length stage, then through the
// adaptive LZW code that the extractor's method 10 decoder reads back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Returns the packed data of a member holding `input`: the LZW codes of the run-length coded
// input, then the end code, then zero bits up to the next byte boundary. The empty input gives
// the single byte 0x01.
//
// The encoder keeps a copy of everything the decoder knows (the dictionary with its use counters
// and reclaim cursor, the history of the last 500 codes, the layout and the code width) and
// updates it after every code exactly as the decoder will, so every code it writes means to the
// decoder what it means to the encoder. The codes are chosen greedily: the longest dictionary
// string that the input continues with.
//
// The input may be of any length. The work is linear in it: a table step per byte, plus for every
// code once the dictionary is full the decoder's own reclaim search, a few steps on average and
// at most one pass over the 7935 entries. Besides the output the encoder needs the run-length
// coded input and about 200 KB.
std::vector<std::uint8_t> method10_encode(std::span<const std::uint8_t> input);
