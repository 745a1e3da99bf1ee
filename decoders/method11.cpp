// The method 11 decoder's byte-wise state machine: the count, width and code table at the start of
// the member's data, then the symbol loop, each step able to stop and go on at the same bit.
#include "decoders/method11.h"

#include <cstring>

#include "decoders/method11_call.h"

namespace {

using Resume = Method11Resume;

// ---- Taking bits -------------------------------------------------------------------------------

// Takes the next input byte, if this call has one left.
bool take_byte(Method11Call& call, std::uint8_t& byte) {
  if (call.taken == call.input_count) return false;
  byte = call.input[call.taken++];
  return true;
}

// Puts a byte's 8 bits above those held.
void hold_byte(Method11State& s, std::uint8_t byte) {
  s.bit_buffer |= static_cast<std::uint32_t>(byte) << s.bit_count;
  s.bit_count = static_cast<std::uint8_t>(s.bit_count + 8);
}

std::uint32_t drop_bits(Method11State& s, unsigned count) {
  const std::uint32_t bits = s.bit_buffer & ((1u << count) - 1);
  s.bit_buffer >>= count;
  s.bit_count = static_cast<std::uint8_t>(s.bit_count - count);
  return bits;
}

// The walk's load when no bits are held: two bytes if two are left, else the one left.
bool load_walk_bits(Method11Call& call) {
  std::uint8_t byte;
  if (!take_byte(call, byte)) return false;
  hold_byte(call.state, byte);
  if (take_byte(call, byte)) hold_byte(call.state, byte);
  return true;
}

enum class Refill { done, wait, end };

// A match's refill of one byte. With final set and the input used up, 8 zero bits count as held
// and stay held after the match; in well-formed data they lie behind the end symbol.
Refill refill(Method11Call& call) {
  Method11State& s = call.state;
  std::uint8_t byte;
  if (take_byte(call, byte)) {
    hold_byte(s, byte);
    return Refill::done;
  }
  if (!call.final) return Refill::wait;
  if (s.zero_fills == ZERO_FILL_LIMIT) return Refill::end;
  ++s.zero_fills;
  s.bit_count = static_cast<std::uint8_t>(s.bit_count + 8);
  return Refill::done;
}

// ---- The code table ----------------------------------------------------------------------------

// Once the last entry is in: leaves become LEAF_FLAG + symbol, so that bit 15 tells them from
// pointers. A symbol above 509 (which a 16-bit leaf could not even hold in that form) and a pointer
// to the last entry, whose pair would reach past the table, become BAD_LEAF: a walk that meets
// one ends the member. Then the fast loop's lookup is made, the history is spaces and the walk
// starts at the root.
void complete_table(Method11State& s) {
  const std::uint16_t count = s.table_count;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint16_t entry = s.code_table[i];
    if (entry >= count) {
      const unsigned symbol = entry - count;
      s.code_table[i] =
          symbol <= LAST_MATCH_SYMBOL ? static_cast<std::uint16_t>(LEAF_FLAG + symbol) : BAD_LEAF;
    } else if (entry == count - 1) {
      s.code_table[i] = BAD_LEAF;
    }
  }
  build_symbol_lookup(s);  // before the history's spaces: it works in that area
  std::memset(s.history, HISTORY_FILL, sizeof s.history);
  s.node = static_cast<std::uint16_t>(count - 2);
}

// Reads the table's entries still to come: each takes bytes until entry_width bits are held, then
// the low entry_width of them. On local copies of the bits held; false when the input runs out
// first, the state then holding what was gathered.
bool read_table(Method11Call& call) {
  Method11State& s = call.state;
  const unsigned width = s.entry_width;
  const std::uint32_t mask = (1u << width) - 1;  // width is 1..16
  std::uint32_t bits = s.bit_buffer;
  unsigned held = s.bit_count;
  unsigned left = s.entries_left;
  std::uint16_t* const table = s.code_table + s.table_count;  // entry k is table[-left]
  const std::uint8_t* in = call.input + call.taken;
  const std::uint8_t* const in_end = call.input + call.input_count;
  bool complete = true;
  for (; left != 0; --left) {
    while (held < width) {
      if (in == in_end) {
        complete = false;
        break;
      }
      bits |= static_cast<std::uint32_t>(*in++) << held;
      held += 8;
    }
    if (!complete) break;
    table[-static_cast<std::ptrdiff_t>(left)] = static_cast<std::uint16_t>(bits & mask);
    bits >>= width;
    held -= width;
  }
  s.bit_buffer = bits;
  s.bit_count = static_cast<std::uint8_t>(held);
  s.entries_left = static_cast<std::uint16_t>(left);
  call.taken = static_cast<std::size_t>(in - call.input);
  return complete;
}

// ---- Matches -----------------------------------------------------------------------------------

// Copies a match byte by byte: a source before the call's first output byte is in history (the
// byte k positions before it is history[8192 - k]), the rest in this call's output.
void copy_match(Method11Call& call, unsigned distance, unsigned length) {
  std::uint8_t* out = call.output;
  for (unsigned i = 0; i < length; ++i) {
    const std::size_t at = call.produced;
    out[at] =
        at >= distance ? out[at - distance] : call.state.history[HISTORY_SIZE - (distance - at)];
    ++call.produced;
  }
}

// ---- The machine -------------------------------------------------------------------------------

// What a call does when it wants a byte and none is left at a point where final ends the member.
bool out_of_input(Method11Call& call, Resume point) {
  call.state.resume_point = point;
  return call.final;
}

template <bool use_fast_loop>
bool run(Method11Call& call) {
  Method11State& s = call.state;
  std::uint8_t byte;
  for (;;) {
    switch (s.resume_point) {
      case Resume::count_first_byte:
        if (!take_byte(call, byte)) return out_of_input(call, Resume::count_first_byte);
        s.table_count = byte;
        s.resume_point = Resume::count_second_byte;
        [[fallthrough]];

      case Resume::count_second_byte:
        if (!take_byte(call, byte)) return out_of_input(call, Resume::count_second_byte);
        s.table_count = static_cast<std::uint16_t>(s.table_count | byte << 8);
        // Above the table's capacity, or too small to hold a root pair: the member ends here.
        if (s.table_count > CODE_TABLE_CAPACITY || s.table_count < 2) return true;
        s.resume_point = Resume::width;
        [[fallthrough]];

      case Resume::width:
        if (!take_byte(call, byte)) return out_of_input(call, Resume::width);
        s.entry_width = byte;
        if (s.entry_width == 0 || s.entry_width > 16) return true;
        s.entries_left = s.table_count;
        s.bit_count = 0;
        s.bit_buffer = 0;
        s.resume_point = Resume::table;
        [[fallthrough]];

      case Resume::table:
        if (!read_table(call)) return out_of_input(call, Resume::table);
        complete_table(s);
        s.resume_point = Resume::symbol;
        [[fallthrough]];

      case Resume::symbol: {
        // The window is full: a literal or a resumed match has filled it, or the call offered none.
        if (call.room() == 0) return false;
        if constexpr (use_fast_loop) {
          if (fast_loop_worthwhile(call)) {
            if (method11_fast_loop(call)) return true;
            continue;  // the loop left the machine at the point it reached
          }
        }
        const std::uint16_t root = static_cast<std::uint16_t>(s.table_count - 2);
        std::uint16_t entry;
        for (;;) {
          if (s.bit_count == 0 && !load_walk_bits(call)) return out_of_input(call, Resume::symbol);
          entry = s.code_table[s.node + drop_bits(s, 1)];
          if (entry < LEAF_FLAG) {
            s.node = entry;
          } else {
            break;
          }
        }
        s.node = root;
        const unsigned symbol = entry - LEAF_FLAG;
        if (symbol < END_SYMBOL) {
          call.output[call.produced++] = static_cast<std::uint8_t>(symbol);
          continue;
        }
        if (symbol == END_SYMBOL || symbol > LAST_MATCH_SYMBOL) return true;
        s.match_length = static_cast<std::uint16_t>(symbol - 254);
        s.resume_point = Resume::prefix_refill;
        [[fallthrough]];
      }

      case Resume::prefix_refill:
        if (s.bit_count < 8) {
          const Refill result = refill(call);
          if (result == Refill::wait) return false;
          if (result == Refill::end) return true;
        }
        s.resume_point = Resume::room_test;
        [[fallthrough]];

      case Resume::room_test:
        // The match is begun only if the window has more room than it is long.
        if (call.room() <= s.match_length) return false;
        s.distance_prefix = distance_prefix_lookup[s.bit_buffer & 0xFF];
        drop_bits(s, distance_prefix_lengths[s.distance_prefix]);
        s.low_bit_count = static_cast<std::uint8_t>(low_bit_count_for(call.position()));
        s.resume_point = Resume::low_bits_refill;
        [[fallthrough]];

      case Resume::low_bits_refill: {
        // A match resumed here passed the room test in an earlier call. One longer than this
        // call's window (damaged data only: every well-formed match fits a window of 61 bytes)
        // waits for a window that takes it, as at the room test, so that the output never
        // depends on the windows offered.
        if (s.match_length > call.room()) return false;
        if (s.bit_count < s.low_bit_count) {
          const Refill result = refill(call);
          if (result == Refill::wait) return false;
          if (result == Refill::end) return true;
        }
        const unsigned low_bits = drop_bits(s, s.low_bit_count);
        const unsigned distance = (s.distance_prefix << s.low_bit_count) + low_bits + 1;
        copy_match(call, distance, s.match_length);
        s.resume_point = Resume::symbol;
        break;
      }
    }
  }
}

// Copies count bytes forward, 16 at a time: also right when dst lies before src in the same
// block. (The library's block copy is slow on some machines for the 4 KB moves made here.)
void copy_forward(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    std::uint8_t chunk[16];
    std::memcpy(chunk, src + i, 16);
    std::memcpy(dst + i, chunk, 16);
  }
  for (; i < count; ++i) dst[i] = src[i];
}

// Brings history up to date with the call's output: its last 8192 bytes are history followed by
// the output. One move of the part kept, one copy of the output.
void update_history(Method11State& s, const std::uint8_t* output, std::size_t produced) {
  if (produced == 0) return;
  if (produced >= HISTORY_SIZE) {
    copy_forward(s.history, output + produced - HISTORY_SIZE, HISTORY_SIZE);
    return;
  }
  copy_forward(s.history, s.history + produced, HISTORY_SIZE - produced);
  copy_forward(s.history + HISTORY_SIZE - produced, output, produced);
}

template <bool use_fast_loop>
bool decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
            std::uint16_t& output_count, void* state, std::uint16_t final) {
  Method11State& s = *static_cast<Method11State*>(state);
  Method11Call call{
      s, input, input_count, 0, output, output_count, 0, s.output_position, (final & 0xFF) == 1};
  const bool finished = run<use_fast_loop>(call);
  if (!finished) update_history(s, output, call.produced);
  s.output_position =
      static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, s.output_position + call.produced));
  input_count = static_cast<std::uint16_t>(call.taken);
  output_count = static_cast<std::uint16_t>(call.produced);
  return finished;
}

}  // namespace

void method11_init(void* state) {
  Method11State& s = *static_cast<Method11State*>(state);
  s.table_count = 0;
  s.output_position = FIRST_OUTPUT_POSITION;
  s.resume_point = Resume::count_first_byte;
  s.bit_count = 0;
  s.entries_left = 0;
  s.zero_fills = 0;
}

bool method11_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final) {
  return decode<true>(input, input_count, output, output_count, state, final);
}

bool method11_decode_plain(const std::uint8_t* input, std::uint16_t& input_count,
                           std::uint8_t* output, std::uint16_t& output_count, void* state,
                           std::uint16_t final) {
  return decode<false>(input, input_count, output, output_count, state, final);
}
