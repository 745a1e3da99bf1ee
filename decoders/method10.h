// Method 10 decoder: an adaptive LZW code (two code layouts, a 7935-entry dictionary with use
// counters and slot reclaiming) whose decoded bytes pass through a 0x90 run-length stage.
// Resumable at any input byte and any output byte; all state lives in Method10State.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "decoders/byte_order.h"
#include "decoders/decoder_call.h"

// ---- Format constants ---------------------------------------------------------------------------

inline constexpr std::uint16_t MAX_ENTRIES = 7935;        // highest entry number
inline constexpr std::uint16_t DICTIONARY_SLOTS = 7936;   // entry numbers 0..7935 (0 never used)
inline constexpr std::uint16_t STRING_STACK_SIZE = 7936;  // 7935 entries and the root byte
inline constexpr std::uint16_t CODE_HISTORY_SIZE = 500;   // codes looked back on for the layout
inline constexpr std::int16_t PLAIN_LAYOUT_REFERENCES = 375;  // references that select plain
inline constexpr std::uint8_t MAX_CODE_WIDTH = 13;
inline constexpr std::uint8_t RUN_MARKER = 0x90;

// Where a call stopped, and so where the next one goes on (the state's resume_point).
//
//   CODE_BOUNDARY -> FLAG_BIT -> FIELD_START -> WHOLE_BYTE -> LAST_BITS     (reading one code; the
//                    (flagged     the field's   8 or more     1..7 bits      plain layout begins at
//                     layout)     first bits    bits wanted   wanted         FIELD_START; a short
//                                                                            field skips steps)
//   then the code's string: -> STRING -> RUN -> STRING ...   (window full inside the string, or
//                                                             inside a run of its marker's count)
//   then the update after the code -> CODE_BOUNDARY
// The reading points stop a call when the input is used up (with final set the member ends
// there instead); STRING and RUN stop it when the window is full; CODE_BOUNDARY when the window is
// full after a code. The end code, or a damaged chain, ends the member from the reading points.
enum Method10ResumePoint : std::uint16_t {
  RESUME_CODE_BOUNDARY = 0,  // last code done, window was full (or member just initialised)
  RESUME_FLAG_BIT = 1,       // input used up before the flag bit of a code (flagged layout)
  RESUME_FIELD_START = 2,    // input used up before the first bits of a code's field
  RESUME_STRING = 3,         // window full with bytes of the current string still stacked
  RESUME_RUN = 4,            // window full inside a run of copies of previous_byte
  RESUME_WHOLE_BYTE = 5,     // input used up with 8 or more bits of a field still wanted
  RESUME_LAST_BITS = 6,      // input used up with 1..7 bits of a field still wanted
};

// ---- State record -------------------------------------------------------------------------------

// The state's 16-bit fields are little-endian and byte-aligned (decoders/byte_order.h), so that
// the record has no gaps and every access is well-defined wherever the work area lies.
using StateU16 = LeU16;
using StateI16 = LeI16;

// The decoder's whole state, held in the work area. Codes are signed: 0 the end code, 1..7935 an
// entry number, -1 - x the literal byte x.
struct Method10State {
  std::uint8_t code_width;      // width of an entry field (flagged) or of every code (plain), 1..13
  StateU16 width_limit;         // entry count at which code_width next grows
  std::uint8_t flagged_layout;  // 1: flag bit before every code; 0: one field per code
  StateU16 entry_count;         // highest entry number assigned, 0..7935
  StateI16 first_byte;          // first byte of the current code's string (low byte)
  StateI16 previous_code;       // the code before the current one; 0 during the member's first
  StateI16 current_code;        // the code being read (bits gathered so far) or delivered
  StateU16 reclaim_cursor;      // entry number at which the last reclaim search stopped
  StateU16 stack_depth;         // bytes of the current string still on string_stack
  StateI16 reference_count;     // number of 1s in code_history
  StateI16 history_position;    // slot of code_history for the next code, 0..499
  StateU16 marker_pending;      // 1 from a marker byte until its count byte is taken
  StateU16 run_remaining;       // copies of previous_byte still to deliver for the current run
  StateU16 previous_byte;       // last byte delivered other than through a marker (low byte)
  StateI16 bit_position;        // bits taken from the current input byte; while a field is being
                                // gathered across bytes, the number of its bits still wanted
  StateU16 flag_bit;            // flag of the current code (flagged layout): 0 literal
  StateI16 bits_wanted;         // width of the field being read; once its first bits are taken,
                                // the number of bits gathered so far
  StateU16 resume_point;        // Method10ResumePoint
  std::uint8_t string_stack[STRING_STACK_SIZE];  // current string, last byte at index 0
  StateI16 entry_prefix[DICTIONARY_SLOTS];       // code the entry's string begins with
  std::uint8_t entry_suffix[DICTIONARY_SLOTS];   // last byte of the entry's string
  std::uint8_t use_counter[DICTIONARY_SLOTS];    // 2 when made, 4 when used, lowered by reclaiming
  std::uint8_t code_history[CODE_HISTORY_SIZE];  // 1 per recent code that was an entry reference
};

static_assert(sizeof(Method10State) == WORK_AREA_SIZE);
static_assert(alignof(Method10State) == 1);
static_assert(offsetof(Method10State, width_limit) == 1);
static_assert(offsetof(Method10State, flagged_layout) == 3);
static_assert(offsetof(Method10State, resume_point) == 32);
static_assert(offsetof(Method10State, string_stack) == 34);
static_assert(offsetof(Method10State, entry_prefix) == 7970);
static_assert(offsetof(Method10State, entry_suffix) == 23842);
static_assert(offsetof(Method10State, use_counter) == 31778);
static_assert(offsetof(Method10State, code_history) == 39714);

// ---- Calls --------------------------------------------------------------------------------------

// Bytes of work area the state needs: 40214.
std::uint16_t method10_work_size();

// Prepares the work area for a new member (a DecoderInit). Leaves the dictionary and the string
// stack as they are: every entry is written before it is read.
void method10_init(void* state);

// Decodes as much as the input and the output window allow (a DecoderCall), the fast form. The
// window is free space: bytes of it past those produced may have been written to as well.
bool method10_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final);

// The same decoder in its plain form, the reference: every field is gathered piece by piece and
// every string byte is delivered on its own. Its results (output, counts, state after each call)
// are those of method10_decode for any split of the input and any window sequence; tests compare
// the two. A build may link the plain form (with init and work size) without the fast one.
bool method10_decode_plain(const std::uint8_t* input, std::uint16_t& input_count,
                           std::uint8_t* output, std::uint16_t& output_count, void* state,
                           std::uint16_t final);

static_assert(std::is_same_v<decltype(method10_init), DecoderInit>);
static_assert(std::is_same_v<decltype(method10_decode), DecoderCall>);
static_assert(std::is_same_v<decltype(method10_decode_plain), DecoderCall>);
