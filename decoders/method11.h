// The method 11 decoder: an 8 KB sliding-window code whose symbols use a prefix-code tree sent at
// the start of the member's data. Resumable at any input byte and at the edge of any output window.
#pragma once

#include <cstdint>
#include <type_traits>

#include "decoders/decoder_call.h"
#include "decoders/method11_tables.h"

inline constexpr std::uint16_t HISTORY_SIZE = 8192;  // the window matches reach back into
// The area that holds it: each call's output is put behind the last HISTORY_SIZE bytes, and only
// when it would not fit are those moved to the area's start, once every few calls.
inline constexpr std::uint16_t HISTORY_AREA = 4 * HISTORY_SIZE;
inline constexpr std::uint16_t CODE_TABLE_CAPACITY = 629;   // largest table_count accepted
inline constexpr std::uint16_t FIRST_OUTPUT_POSITION = 60;  // output_position before any output
inline constexpr std::uint8_t HISTORY_FILL = 0x20;  // what lies before the member's first byte

// A complete code table holds every leaf as LEAF_FLAG + symbol; entries below it are pointers.
inline constexpr std::uint16_t LEAF_FLAG = 0x8000;
inline constexpr std::uint16_t END_SYMBOL = 256;
inline constexpr std::uint16_t FIRST_MATCH_SYMBOL = 257;  // length = symbol - 254
inline constexpr std::uint16_t LAST_MATCH_SYMBOL = 509;   // length 255
// The leaf that ends the member when a walk meets it: it stands for a symbol above 509 and for a
// pointer to the table's last entry, whose pair would reach past the table.
inline constexpr std::uint16_t BAD_LEAF = 0xFFFF;

// The fast loop's lookup: indexed by the next SYMBOL_LOOKUP_BITS bits of the stream.
inline constexpr unsigned SYMBOL_LOOKUP_BITS = 11;
inline constexpr unsigned SYMBOL_LOOKUP_SIZE = 1u << SYMBOL_LOOKUP_BITS;

// Where the next call goes on: each value is a point where a call can stop and the next one lands.
//
//   count_first_byte -> count_second_byte -> width -> table -> symbol      (the start of the data)
//   symbol -> symbol                    (a literal; or the window full, or input used up inside a
//                                        symbol: the walk goes on from node)
//   symbol -> prefix_refill -> room_test -> low_bits_refill -> symbol           (one match)
//   count_second_byte, width, table, symbol, the refills -> finished   (a table_count above 629,
//                                        a bad width, the end symbol, a bad leaf, final input out)
// Each arrow may cross a call boundary: the call stops at the point it could not pass (no input,
// or at room_test not enough window) and the next call goes on there. With final set, running out
// of input ends the member instead, except at the two refills, which take zero bits.
enum class Method11Resume : std::uint8_t {
  count_first_byte,   // the member has just been initialised
  count_second_byte,  // the low byte of table_count is in
  width,              // table_count is in; entry_width is wanted
  table,              // gathering bits for the entry at table_count - entries_left
  symbol,             // walking a symbol from node (the root when none is under way)
  prefix_refill,      // a match wants a byte for its distance prefix
  room_test,          // the window had no more room than match_length
  low_bits_refill,    // a match wants a byte for its low distance bits
};

// The whole state of one member between calls; it lives at the start of the work area. The record
// is packed to 2-byte alignment, the least the work area guarantees.
#pragma pack(push, 2)
struct Method11State {
  // The last 8192 bytes produced before the current call's output, oldest first, end at
  // history_end (spaces from the end of the table on); the bytes around them are left over.
  std::uint8_t history[HISTORY_AREA];
  // Entries 0..table_count-1; once complete, leaves are LEAF_FLAG + symbol (or BAD_LEAF).
  std::uint16_t code_table[CODE_TABLE_CAPACITY];
  std::uint16_t table_count;
  std::uint16_t output_position;  // 60 + bytes produced so far, stopping at 65535
  Method11Resume resume_point;
  std::uint8_t bit_count;    // bits held in bit_buffer
  std::uint32_t bit_buffer;  // bits taken and not yet used, the next in bit 0; zeros above them
  std::uint8_t entry_width;
  std::uint8_t distance_prefix;  // p of the match under way
  std::uint16_t entries_left;    // table entries still to be read
  std::uint16_t node;            // the pair a symbol's walk has reached
  std::uint16_t match_length;    // length of the match under way
  std::uint8_t low_bit_count;    // n of the match under way
  // Zero bytes counted as held at refills since the input ran out with final set; bounded so that
  // a cut stream whose zero bits decode to matches forever still ends.
  std::uint16_t zero_fills;
  std::uint16_t history_end;  // HISTORY_SIZE..HISTORY_AREA, once the table is complete
  // For the fast loop, worked out from code_table when the table is complete: for each value of
  // the next SYMBOL_LOOKUP_BITS bits, the symbol they begin with and its code length, or the pair
  // reached after all of them (entries as method11_call.h lays them out).
  std::uint16_t symbol_lookup[SYMBOL_LOOKUP_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(Method11State) <= WORK_AREA_SIZE);
static_assert(alignof(Method11State) <= 2);

// Zero bytes a refill may count as held after the input has run out with final set; a member
// whose zero bits would need more ends there. Zero bits that decode to a match can repeat it for
// ever; a cut stream that ends of itself needs far fewer: at most two per match, fewer than 1,400
// matches below 4036 bytes of output, and from there on the zero bits repeat within 17 matches.
inline constexpr std::uint16_t ZERO_FILL_LIMIT = 4096;

void method11_init(void* state);
bool method11_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final);

// The same call decoded by the byte-wise machine alone, never the fast loop; both give the same
// results, which the tests check.
bool method11_decode_plain(const std::uint8_t* input, std::uint16_t& input_count,
                           std::uint8_t* output, std::uint16_t& output_count, void* state,
                           std::uint16_t final);

static_assert(std::is_same_v<decltype(method11_init), DecoderInit>);
static_assert(std::is_same_v<decltype(method11_decode), DecoderCall>);
