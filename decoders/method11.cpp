// The method 11 decoder's byte-wise state machine, the plain form: the count, width and code table
// at the start of the member's data, then the symbol loop, each step able to stop and go on at the
// same bit. It is the reference for the fast form (method11_fast.cpp), which runs it near the ends
// of its input and window.
#include "decoders/method11.h"

#include <cstring>
#include <utility>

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

// The fast loop's lookup; an image built with the plain machines alone (SFX_PLAIN_DECODERS) has no
// fast loop and no lookup.
#ifndef SFX_PLAIN_DECODERS

// The lookup entry of a table entry met after `length` bits, when it is a leaf.
std::uint16_t leaf_lookup_entry(std::uint16_t entry, unsigned length) {
  const unsigned symbol = entry - LEAF_FLAG;
  const unsigned value = symbol < END_SYMBOL           ? symbol
                         : symbol == END_SYMBOL        ? LOOKUP_END
                         : symbol <= LAST_MATCH_SYMBOL ? LOOKUP_MATCH + symbol - 254
                                                       : LOOKUP_BAD;
  return static_cast<std::uint16_t>(value << LOOKUP_VALUE_SHIFT | length);
}

// The pairs a walk has reached after the same number of bits, one per value of those bits: the
// value and the pair, side by side in the history area, which the table's end fills only
// afterwards.
struct Frontier {
  std::uint8_t* at;
  unsigned count = 0;

  void push(unsigned path, std::uint16_t node) {
    const std::uint16_t item[2] = {static_cast<std::uint16_t>(path), node};
    std::memcpy(at + 4 * count++, item, sizeof item);
  }
  void get(unsigned i, unsigned& path, std::uint16_t& node) const {
    std::uint16_t item[2];
    std::memcpy(item, at + 4 * i, sizeof item);
    path = item[0];
    node = item[1];
  }
};

// Fills symbol_lookup from the complete code_table, using the history area for its work (history
// is filled afterwards). It follows no path deeper than the lookup's bits, so pointers that run in
// a circle cannot keep it going.
void build_symbol_lookup(Method11State& s) {
  // Level by level: after k bits the first 2^k entries are right for every code of k bits or
  // fewer, and each pair reached after k bits is in the frontier. The next level copies those
  // entries behind themselves (a code of k bits or fewer ignores bit k) and puts the two halves of
  // each frontier pair in the two places its path now has. A pair reached after all the lookup's
  // bits stays in the lookup as a partial entry. Each level's frontier holds at most one pair per
  // path, so pointers that run in a circle cannot make it grow without bound.
  static_assert(sizeof s.history >= 2 * 4 * (SYMBOL_LOOKUP_SIZE / 2));
  std::uint16_t* const lookup = s.symbol_lookup;
  Frontier frontier{s.history};
  Frontier next{s.history + sizeof s.history / 2};
  frontier.push(0, static_cast<std::uint16_t>(s.table_count - 2));
  for (unsigned bits = 0; bits < SYMBOL_LOOKUP_BITS; ++bits) {
    const unsigned size = 1u << bits;
    std::memcpy(lookup + size, lookup, size * sizeof *lookup);
    next.count = 0;
    const unsigned length = bits + 1;
    for (unsigned i = 0; i < frontier.count; ++i) {
      unsigned path;
      std::uint16_t node;
      frontier.get(i, path, node);
      for (unsigned bit = 0; bit < 2; ++bit) {
        const std::uint16_t entry = s.code_table[node + bit];
        const unsigned at = path | bit << bits;
        if (entry >= LEAF_FLAG) {
          lookup[at] = leaf_lookup_entry(entry, length);
        } else if (length == SYMBOL_LOOKUP_BITS) {
          lookup[at] = static_cast<std::uint16_t>(LOOKUP_PARTIAL | entry << LOOKUP_NODE_SHIFT);
        } else {
          next.push(at, entry);
        }
      }
    }
    std::swap(frontier, next);
  }
}

#endif  // SFX_PLAIN_DECODERS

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
#ifndef SFX_PLAIN_DECODERS
  build_symbol_lookup(s);  // before the history's spaces: it works in that area
#endif
  std::memset(s.history, HISTORY_FILL, HISTORY_SIZE);
  s.history_end = HISTORY_SIZE;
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
// byte k positions before it is history[history_end - k]), the rest in this call's output.
void copy_match(Method11Call& call, unsigned distance, unsigned length) {
  std::uint8_t* out = call.output;
  const std::uint8_t* const history_end = call.state.history + call.state.history_end;
  for (unsigned i = 0; i < length; ++i) {
    const std::size_t at = call.produced;
    out[at] = at >= distance ? out[at - distance]
                             : history_end[-static_cast<std::ptrdiff_t>(distance - at)];
    ++call.produced;
  }
}

// ---- The machine -------------------------------------------------------------------------------

// What a call does when it wants a byte and none is left at a point where final ends the member.
Method11Stop out_of_input(Method11Call& call, Resume point) {
  call.state.resume_point = point;
  return call.final ? Method11Stop::finished : Method11Stop::waiting;
}

}  // namespace

Method11Stop method11_run(Method11Call& call, bool fast_loop_allowed) {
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
        if (s.table_count > CODE_TABLE_CAPACITY || s.table_count < 2) return Method11Stop::finished;
        s.resume_point = Resume::width;
        [[fallthrough]];

      case Resume::width:
        if (!take_byte(call, byte)) return out_of_input(call, Resume::width);
        s.entry_width = byte;
        if (s.entry_width == 0 || s.entry_width > 16) return Method11Stop::finished;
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
        if (call.room() == 0) return Method11Stop::waiting;
        if (fast_loop_allowed && fast_loop_worthwhile(call)) return Method11Stop::fast_loop;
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
        if (symbol == END_SYMBOL || symbol > LAST_MATCH_SYMBOL) return Method11Stop::finished;
        s.match_length = static_cast<std::uint16_t>(symbol - 254);
        s.resume_point = Resume::prefix_refill;
        [[fallthrough]];
      }

      case Resume::prefix_refill:
        if (s.bit_count < 8) {
          const Refill result = refill(call);
          if (result == Refill::wait) return Method11Stop::waiting;
          if (result == Refill::end) return Method11Stop::finished;
        }
        s.resume_point = Resume::room_test;
        [[fallthrough]];

      case Resume::room_test:
        // The match is begun only if the window has more room than it is long.
        if (call.room() <= s.match_length) return Method11Stop::waiting;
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
        if (s.match_length > call.room()) return Method11Stop::waiting;
        if (s.bit_count < s.low_bit_count) {
          const Refill result = refill(call);
          if (result == Refill::wait) return Method11Stop::waiting;
          if (result == Refill::end) return Method11Stop::finished;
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

namespace {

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
// the output. The output goes behind history when the area has room for it; else the part of
// history still wanted moves to the area's start first.
void update_history(Method11State& s, const std::uint8_t* output, std::size_t produced) {
  if (produced == 0) return;
  if (produced >= HISTORY_SIZE) {
    copy_forward(s.history, output + produced - HISTORY_SIZE, HISTORY_SIZE);
    s.history_end = HISTORY_SIZE;
    return;
  }
  if (s.history_end + produced > HISTORY_AREA) {
    const std::size_t kept = HISTORY_SIZE - produced;
    copy_forward(s.history, s.history + s.history_end - kept, kept);
    s.history_end = static_cast<std::uint16_t>(kept);
  }
  copy_forward(s.history + s.history_end, output, produced);
  s.history_end = static_cast<std::uint16_t>(s.history_end + produced);
}

}  // namespace

bool method11_end_call(const Method11Call& call, bool finished, std::uint16_t& input_count,
                       std::uint16_t& output_count) {
  Method11State& s = call.state;
  if (!finished) update_history(s, call.output, call.produced);
  s.output_position =
      static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, s.output_position + call.produced));
  input_count = static_cast<std::uint16_t>(call.taken);
  output_count = static_cast<std::uint16_t>(call.produced);
  return finished;
}

void method11_init(void* state) {
  Method11State& s = *static_cast<Method11State*>(state);
  s.table_count = 0;
  s.output_position = FIRST_OUTPUT_POSITION;
  s.resume_point = Resume::count_first_byte;
  s.bit_count = 0;
  s.entries_left = 0;
  s.zero_fills = 0;
}

bool method11_decode_plain(const std::uint8_t* input, std::uint16_t& input_count,
                           std::uint8_t* output, std::uint16_t& output_count, void* state,
                           std::uint16_t final) {
  Method11Call call = method11_begin_call(state, input, input_count, output, output_count, final);
  const bool finished = method11_run(call, false) == Method11Stop::finished;
  return method11_end_call(call, finished, input_count, output_count);
}
