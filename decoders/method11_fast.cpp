// The method 11 decoder's fast loop, used while the call has input to spare: symbols are looked up
// several bits at a time and the bits come from a 64-bit word refilled eight bytes at a time. It
// keeps an exact account of what the byte-wise machine would hold and take, so that it can hand
// over to the machine at any point with the same state.
#include <array>
#include <cstring>

#include "decoders/byte_order.h"
#include "decoders/method11_call.h"

namespace {

// Bytes from src to dst, which do not overlap; whole 8-byte words when both ends have room for the
// last one.
void copy_apart(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, std::size_t dst_room,
                std::size_t src_room) {
  const std::size_t words = (count + 7) & ~std::size_t{7};
  if (words <= dst_room && words <= src_room) {
    for (std::size_t i = 0; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    for (std::size_t i = 0; i < count; ++i) dst[i] = src[i];
  }
}

// The bytes of a match whose source lies in the same window, distance bytes back, in order, so
// that a distance below the length repeats what the match has just written.
void copy_back(std::uint8_t* dst, unsigned distance, std::size_t count, std::size_t dst_room) {
  const std::uint8_t* src = dst - distance;
  const std::size_t words = (count + 7) & ~std::size_t{7};
  if (distance >= 8 && words <= dst_room) {
    // Each word read lies wholly before the word written, so it holds bytes already delivered.
    for (std::size_t i = 0; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) dst[i] = src[i];
  }
}

using Resume = Method11Resume;

// The distance prefix in one lookup of the next 8 bits: p above bit 8, its code length below.
constexpr std::array<std::uint16_t, 256> make_prefix_steps() {
  std::array<std::uint16_t, 256> steps{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned prefix = distance_prefix_lookup[i];
    steps[i] = static_cast<std::uint16_t>(prefix << 8 | distance_prefix_lengths[prefix]);
  }
  return steps;
}
constexpr std::array<std::uint16_t, 256> PREFIX_STEPS = make_prefix_steps();

// Where the fast loop stands in its input: acc_bits bits read ahead in acc (zeros above them), then
// the input from `in` on; and the byte-wise machine's account at the same bit, the bits it would
// hold (0..15), from which follow the bytes it would have taken: 8 * taken - held == 8 * (in -
// in_begin) - acc_bits. The machine walks a symbol by loading two bytes whenever it needs a bit
// and holds none, so a symbol of up to 16 bits leaves it holding the old count less the symbol's
// bits, modulo 16: `held` is kept modulo 16 (its low 4 bits), taken back into range where a match
// or the walk looks at it.
struct FastInput {
  const std::uint8_t* in;
  std::uint64_t acc;
  unsigned acc_bits;
  unsigned held;

  void refill() {
    acc |= load_le64(in) << acc_bits;
    in += (63 - acc_bits) >> 3;
    acc_bits |= 56;
  }
  // Makes sure of FAST_STEP_BITS in acc; false when that would need a refill and fewer than
  // FAST_INPUT_MARGIN bytes are left from `in` (in_limit on). Away from the input's end acc is
  // refilled whether it needs it or not: a test of acc_bits would be a branch that the bits
  // taken decide, and so often mispredicted.
  bool ready(const std::uint8_t* in_limit) {
    if (in > in_limit) [[unlikely]] {
      return acc_bits >= FAST_STEP_BITS;
    }
    refill();
    return true;
  }
  void drop(unsigned count) {
    acc >>= count;
    acc_bits -= count;
    held -= count;
  }
  unsigned take(unsigned count) {
    const auto bits = static_cast<unsigned>(acc & ((1u << count) - 1));
    drop(count);
    return bits;
  }
  unsigned machine_held() const { return held & 15; }
  std::size_t taken(const std::uint8_t* in_begin) const {
    return static_cast<std::size_t>(
        (in - in_begin) + (static_cast<int>(machine_held()) - static_cast<int>(acc_bits)) / 8);
  }
  // A match's refill before its distance prefix: the machine takes one byte when it holds fewer
  // than 8 bits, which go above those held: the count with bit 3 set, in either case.
  void prefix_refill() { held = machine_held() | 8; }
};

// The rest of a match that has passed the room test, with 15 bits or more in acc for it and the
// prefix refill made: the distance prefix and low_bit_count low bits, the distance they make.
unsigned match_distance(FastInput& bits, unsigned low_bit_count) {
  const unsigned step = PREFIX_STEPS[bits.acc & 0xFF];
  bits.drop(step & 0xFF);
  // The machine's refill before the low bits; the count is 0..12 here.
  bits.held += static_cast<unsigned>(bits.held < low_bit_count) << 3;
  return ((step >> 8) << low_bit_count) + bits.take(low_bit_count) + 1;
}

// A match's bytes at dst: the source distance bytes back lies in the window (from out_begin on) or,
// before its start, in history; history_shift is the address of history's end less out_begin.
[[gnu::always_inline]] inline void match_copy(std::uint8_t* dst, unsigned length, unsigned distance,
                                              const std::uint8_t* out_begin,
                                              const std::uint8_t* out_end,
                                              std::uintptr_t history_shift) {
  std::size_t rest = length;
  // Most matches: MATCH_BLOCK bytes or more back, with the source wholly in the window or wholly
  // in history, and room in the window for two blocks: the first 32 bytes are copied as two
  // blocks whatever the length, the rest of a longer match a block at a time. The blocks may read
  // past the match's source (within history or the window, or into the state behind history) and
  // write past its end, within the window.
  //
  // The source as if the window went on back, and the bytes of it that lie before the window
  // (back); one that begins in history lies as far back from history's end. Chosen by a mask: a
  // branch here would follow the distances, and be mispredicted often.
  const std::uintptr_t window_source = reinterpret_cast<std::uintptr_t>(dst) - distance;
  const std::size_t back = reinterpret_cast<std::uintptr_t>(out_begin) - window_source;
  const bool in_window = window_source >= reinterpret_cast<std::uintptr_t>(out_begin);
  const auto in_history = static_cast<std::uintptr_t>(0) - static_cast<std::uintptr_t>(!in_window);
  const auto* const src =
      reinterpret_cast<const std::uint8_t*>(window_source + (history_shift & in_history));
  // Begins in history and ends in the window: 0 < back < rest.
  const bool straddles = back - 1 < rest - 1;
  if (distance >= MATCH_BLOCK && static_cast<std::size_t>(out_end - dst) >= MATCH_BLOCKS_ROOM &&
      !straddles) {
    std::memcpy(dst, src, MATCH_BLOCK);
    std::memcpy(dst + MATCH_BLOCK, src + MATCH_BLOCK, MATCH_BLOCK);
    if (rest > MATCH_BLOCKS_ROOM) [[unlikely]] {
      const std::size_t rounded = rest + MATCH_BLOCK - 1;
      if (rounded > static_cast<std::size_t>(out_end - dst) || (!in_window && rounded > back))
          [[unlikely]] {
        for (std::size_t i = MATCH_BLOCKS_ROOM; i < rest; ++i) dst[i] = src[i];
      } else {
        for (std::size_t i = MATCH_BLOCKS_ROOM; i < rest; i += MATCH_BLOCK) {
          std::memcpy(dst + i, src + i, MATCH_BLOCK);
        }
      }
    }
    return;
  }
  if (!in_window) {
    // The match begins in history, at src.
    const std::size_t from_history = back < rest ? back : rest;
    copy_apart(dst, src, from_history, static_cast<std::size_t>(out_end - dst), back);
    dst += from_history;
    rest -= from_history;
  }
  if (rest != 0) copy_back(dst, distance, rest, static_cast<std::size_t>(out_end - dst));
}

// Ends the fast loop: the bytes taken and produced; unless the member has ended, the state as the
// machine would hold it at `point`, with the bits it would hold and the walk's node. Out of line,
// so that the loop's many ways out are calls and its variables can stay in registers.
[[gnu::noinline]] bool hand_over(Method11Call& call, const std::uint8_t* in, std::uint64_t acc,
                                 unsigned acc_bits, unsigned held_bits, const std::uint8_t* out,
                                 std::uint16_t node, bool ended, Resume point) {
  FastInput bits{in, acc, acc_bits, held_bits};
  Method11State& s = call.state;
  call.produced = static_cast<std::size_t>(out - call.output);
  const unsigned held = bits.machine_held();
  call.taken = bits.taken(call.input);
  if (ended) return true;
  while (bits.acc_bits < held) {
    bits.acc |= static_cast<std::uint64_t>(*bits.in++) << bits.acc_bits;
    bits.acc_bits += 8;
  }
  s.bit_buffer = static_cast<std::uint32_t>(bits.acc) & ((1u << held) - 1);
  s.bit_count = static_cast<std::uint8_t>(held);
  s.node = node;
  s.resume_point = point;
  return false;
}

}  // namespace

bool method11_fast_loop(Method11Call& call) {
  Method11State& s = call.state;
  const std::uint16_t* const lookup = s.symbol_lookup;
  const std::uint16_t root = static_cast<std::uint16_t>(s.table_count - 2);
  std::uint16_t node = s.node;
  std::uint8_t* const out_begin = call.output;
  std::uint8_t* const out_end = call.output + call.window;
  std::uint8_t* out = call.output + call.produced;
  const std::uintptr_t history_shift = reinterpret_cast<std::uintptr_t>(s.history + s.history_end) -
                                       reinterpret_cast<std::uintptr_t>(out_begin);
  // The output position is call.start_position + (out - out_begin).
  const std::uint32_t start_position = call.start_position;
  // From full_reach on, the output position is 4096 or more and every match has 7 low bits.
  std::uint8_t* const full_reach =
      out_begin +
      (start_position >= 4096 ? 0 : std::min<std::size_t>(4096 - start_position, call.window));

  // acc is refilled only while FAST_INPUT_MARGIN bytes or more are left from `in`, and a step is
  // begun with FAST_STEP_BITS in acc (method11_call.h); so neither side can run out of input
  // within a step. The caller enters with FAST_LOOP_MIN_INPUT bytes left. The machine's held
  // count starts at bit_count.
  const std::uint8_t* const in_begin = call.input;
  const std::uint8_t* const in_limit = call.input + call.input_count - FAST_INPUT_MARGIN;
  FastInput bits{call.input + call.taken, s.bit_buffer, s.bit_count, s.bit_count};
  // The distance of a match, with the 7 low bits of most matches known when compiling.
  const auto distance_of = [&] {
    if (out >= full_reach) [[likely]] {
      return match_distance(bits, 7);
    }
    return match_distance(
        bits, low_bit_count_for(start_position + static_cast<std::uint32_t>(out - out_begin)));
  };
  const auto leave = [&](Resume point) {
    return hand_over(call, bits.in, bits.acc, bits.acc_bits, bits.held, out, node, false, point);
  };
  const auto finish = [&] {
    return hand_over(call, bits.in, bits.acc, bits.acc_bits, bits.held, out, node, true,
                     Resume::symbol);
  };

  for (;;) {
    if (node != root) {
      // A code longer than the lookup, or a walk that a previous call left inside a symbol: on bit
      // by bit, as the machine walks.
      std::uint16_t entry;
      for (;;) {
        if (bits.acc_bits == 0) {
          if (bits.in > in_limit) return leave(Resume::symbol);
          bits.refill();
        }
        // The machine loads two bytes here (its count goes from 0 to 16, the same modulo 16).
        if (bits.machine_held() == 0 && call.input_count - bits.taken(in_begin) < 2) {
          return leave(Resume::symbol);
        }
        entry = s.code_table[node + bits.take(1)];
        if (entry >= LEAF_FLAG) break;
        node = entry;
      }
      node = root;
      const unsigned symbol = entry - LEAF_FLAG;
      if (symbol < END_SYMBOL) {
        *out++ = static_cast<std::uint8_t>(symbol);
        if (out == out_end) return leave(Resume::symbol);
      } else if (symbol == END_SYMBOL || symbol > LAST_MATCH_SYMBOL) {
        return finish();
      } else {
        const unsigned length = symbol - 254;
        s.match_length = static_cast<std::uint16_t>(length);
        if (bits.in > in_limit) return leave(Resume::prefix_refill);
        bits.refill();
        bits.prefix_refill();
        if (static_cast<std::size_t>(out_end - out) <= length) return leave(Resume::room_test);
        const unsigned distance = distance_of();
        match_copy(out, length, distance, out_begin, out_end, history_shift);
        out += length;
      }
    }

    // The symbols the lookup resolves. A step begins with FAST_STEP_BITS in acc, enough for a
    // match; a literal takes at most SYMBOL_LOOKUP_BITS, so the entry after a literal is looked
    // up before the refill test, and a second literal taken at once. The next symbol's entry is
    // looked up before a match's bytes are copied, when the input allows, so that its bits need
    // not wait for the copy.
    static_assert(FAST_STEP_BITS >= 2 * SYMBOL_LOOKUP_BITS);
    if (!bits.ready(in_limit)) return leave(Resume::symbol);
    std::uint16_t entry = lookup[bits.acc & (SYMBOL_LOOKUP_SIZE - 1)];
    for (;;) {
      if (entry < LOOKUP_NOT_LITERAL) {
        bits.drop(entry & LOOKUP_LENGTH_MASK);
        *out++ = static_cast<std::uint8_t>(entry >> LOOKUP_VALUE_SHIFT);
        if (out == out_end) return leave(Resume::symbol);
        entry = lookup[bits.acc & (SYMBOL_LOOKUP_SIZE - 1)];
        if (entry < LOOKUP_NOT_LITERAL) {
          bits.drop(entry & LOOKUP_LENGTH_MASK);
          *out++ = static_cast<std::uint8_t>(entry >> LOOKUP_VALUE_SHIFT);
          if (out == out_end || !bits.ready(in_limit)) return leave(Resume::symbol);
          entry = lookup[bits.acc & (SYMBOL_LOOKUP_SIZE - 1)];
          continue;
        }
        // Not yet taken: a refill keeps its bits where they are.
        if (!bits.ready(in_limit)) return leave(Resume::symbol);
      }
      if (entry >= LOOKUP_PARTIAL) {
        bits.drop(SYMBOL_LOOKUP_BITS);
        node = static_cast<std::uint16_t>((entry & ~LOOKUP_PARTIAL) >> LOOKUP_NODE_SHIFT);
        break;  // on bit by bit; the walk may have come round to the root
      }
      bits.drop(entry & LOOKUP_LENGTH_MASK);
      if (entry < LOOKUP_FIRST_MATCH) return finish();  // the end, or a leaf that ends the member
      const unsigned length = (entry >> LOOKUP_VALUE_SHIFT) - LOOKUP_MATCH;
      bits.prefix_refill();
      if (static_cast<std::size_t>(out_end - out) <= length) {
        s.match_length = static_cast<std::uint16_t>(length);
        return leave(Resume::room_test);
      }
      const unsigned distance = distance_of();
      // Looked up even when acc could not be refilled: the entry is then not used.
      const bool more = bits.ready(in_limit);
      entry = lookup[bits.acc & (SYMBOL_LOOKUP_SIZE - 1)];
      match_copy(out, length, distance, out_begin, out_end, history_shift);
      out += length;
      if (!more) return leave(Resume::symbol);
    }
  }
}

bool method11_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final) {
  Method11Call call = method11_begin_call(state, input, input_count, output, output_count, final);
  Method11Stop stop;
  // The loop hands the member back to the machine at the point it reached.
  while ((stop = method11_run(call, true)) == Method11Stop::fast_loop) {
    if (method11_fast_loop(call)) {
      stop = Method11Stop::finished;
      break;
    }
  }
  return method11_end_call(call, stop == Method11Stop::finished, input_count, output_count);
}
