// One call of the method 11 decoder as its two parts see it, the byte-wise machine (method11.cpp)
// and the fast loop (method11_fast.cpp): the caller's input and window and how far the call has
// come in each, the machine's entry points, and the fast loop's symbol lookup.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "decoders/method11.h"

struct Method11Call {
  Method11State& state;
  const std::uint8_t* input;
  std::size_t input_count;  // bytes offered
  std::size_t taken;        // bytes taken so far: all of them count as consumed
  std::uint8_t* output;
  std::size_t window;            // room offered at output
  std::size_t produced;          // bytes written so far
  std::uint32_t start_position;  // output_position as the call found it
  bool final;

  std::size_t room() const { return window - produced; }
  std::size_t input_left() const { return input_count - taken; }
  // The output position that fixes a match's low-bit count: not saturated, so that it never wraps.
  std::uint32_t position() const { return start_position + static_cast<std::uint32_t>(produced); }
};

inline Method11Call method11_begin_call(void* state, const std::uint8_t* input,
                                        std::uint16_t input_count, std::uint8_t* output,
                                        std::uint16_t output_count, std::uint16_t final) {
  Method11State& s = *static_cast<Method11State*>(state);
  return {
      s, input, input_count, 0, output, output_count, 0, s.output_position, (final & 0xFF) == 1};
}

enum class Method11Stop {
  finished,   // the member has ended
  waiting,    // more input or a fresh window is needed
  fast_loop,  // at the symbol point with enough input for the fast loop
};

// Runs the byte-wise machine from the state's resume point; with fast_loop_allowed, also stops at
// the symbol point where fast_loop_worthwhile holds.
Method11Stop method11_run(Method11Call& call, bool fast_loop_allowed);

// Ends a call: history brought up to date (unless finished), output_position moved on, the counts
// reported.
bool method11_end_call(const Method11Call& call, bool finished, std::uint16_t& input_count,
                       std::uint16_t& output_count);

// n, the number of low distance bits, at output position P (60 or more): 0 below 64, one more each
// time P doubles, 7 from 4096 on.
inline unsigned low_bit_count_for(std::uint32_t position) {
  return std::min(7u, static_cast<unsigned>(std::bit_width(position)) - 6u);
}

// symbol_lookup entries, one per value of the next SYMBOL_LOOKUP_BITS bits, each telling the kind
// of symbol and its lengths at once: a value above LOOKUP_VALUE_SHIFT, the code length in the low
// 4 bits (bits 4 and 5 clear, so the entry itself can serve as a shift count).
//   value below 256            a literal, the byte itself
//   LOOKUP_END, LOOKUP_BAD     the end symbol; a leaf that ends the member (BAD_LEAF)
//   LOOKUP_MATCH + length      a match of that length (3..255)
//   entry LOOKUP_PARTIAL and above: a longer code; the pair reached after all the lookup's bits is
//   above LOOKUP_NODE_SHIFT
inline constexpr unsigned LOOKUP_VALUE_SHIFT = 6;
inline constexpr unsigned LOOKUP_NODE_SHIFT = 4;
inline constexpr std::uint16_t LOOKUP_LENGTH_MASK = 0x0F;
inline constexpr unsigned LOOKUP_END = 256;
inline constexpr unsigned LOOKUP_BAD = 257;
inline constexpr unsigned LOOKUP_MATCH = 256;  // + the length, 3..255: values 259..511
inline constexpr std::uint16_t LOOKUP_NOT_LITERAL = 256 << LOOKUP_VALUE_SHIFT;
inline constexpr std::uint16_t LOOKUP_FIRST_MATCH = (LOOKUP_MATCH + 3) << LOOKUP_VALUE_SHIFT;
inline constexpr std::uint16_t LOOKUP_PARTIAL = 0x8000;
static_assert(SYMBOL_LOOKUP_BITS <= LOOKUP_LENGTH_MASK);
static_assert(LOOKUP_BAD < LOOKUP_MATCH + 3);
static_assert(((LOOKUP_MATCH + LAST_MATCH_SYMBOL - 254) << LOOKUP_VALUE_SHIFT) < LOOKUP_PARTIAL);
static_assert(((CODE_TABLE_CAPACITY - 1) << LOOKUP_NODE_SHIFT) < LOOKUP_PARTIAL);

// ---- The fast loop's margins, from the format's constants
// ----------------------------------------

// The fast loop reads its bits a word at a time.
inline constexpr unsigned FAST_WORD_BYTES = sizeof(std::uint64_t);
// The most bits one step takes, begun with this many in the loop's word: the longest code the
// lookup resolves, the longest distance prefix (8 bits) and the most low bits (7).
inline constexpr unsigned FAST_STEP_BITS = SYMBOL_LOOKUP_BITS + 8 + 7;
// The loop refills its word only while this many input bytes are left: the word it loads, and
// room for the machine's lead. After a refill the bytes in the word end at most 7 bytes past the
// load's start, and the byte-wise machine's account (up to 15 bits held, two bytes) runs at most
// two bytes past those; so neither the loop nor the account can pass the input's end.
inline constexpr unsigned FAST_INPUT_MARGIN = 2 * FAST_WORD_BYTES;
static_assert(FAST_INPUT_MARGIN >= FAST_WORD_BYTES && FAST_INPUT_MARGIN >= 7 + 2);
static_assert(FAST_STEP_BITS <= 56);  // a refill leaves 56 bits or more in the word
// The loop is entered with a word to spare beyond the margin, so that it takes a few steps before
// it hands the call back; with fewer bytes the byte-wise machine takes the call to its end.
inline constexpr unsigned FAST_LOOP_MIN_INPUT = FAST_INPUT_MARGIN + FAST_WORD_BYTES;
// A match's bytes go out in blocks of 16, read wholly before they are written: so for distances
// of 16 or more. The first two blocks are copied whatever the length when the window has room for
// both (MATCH_BLOCKS_ROOM); a longer match (up to 60 bytes, four blocks) checks its own rounded
// length against the room.
inline constexpr unsigned MATCH_BLOCK = 16;
inline constexpr unsigned MATCH_BLOCKS_ROOM = 2 * MATCH_BLOCK;

// Whether the call has enough input for the fast loop to take a few steps.
inline bool fast_loop_worthwhile(const Method11Call& call) {
  return call.input_left() >= FAST_LOOP_MIN_INPUT && call.room() != 0;
}

// Runs the fast loop from the symbol point, walking from node (method11_fast.cpp). It does exactly
// what the byte-wise machine would do, bit for bit and byte for byte, and stops short of every
// point where the input or the window could run out, leaving the state, taken and produced as the
// machine would have them there. Returns true when the member has ended.
bool method11_fast_loop(Method11Call& call);
