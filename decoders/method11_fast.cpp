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

}  // namespace

bool method11_fast_loop(Method11Call& call) {
  Method11State& s = call.state;
  const std::uint16_t* const lookup = s.symbol_lookup;
  const std::uint16_t root = static_cast<std::uint16_t>(s.table_count - 2);
  std::uint16_t node = s.node;
  std::uint8_t* const out_begin = call.output;
  std::uint8_t* const out_end = call.output + call.window;
  std::uint8_t* out = call.output + call.produced;
  // The output position is call.start_position + (out - out_begin); from 4096 on every match has
  // 7 low bits.
  const std::uint32_t start_position = call.start_position;
  const bool full_reach = start_position >= 4096;

  // The bits read ahead: acc_bits of them in acc, then the input from `in` on.
  const std::uint8_t* const in_begin = call.input;
  const std::uint8_t* const in_end = call.input + call.input_count;
  const std::uint8_t* in = call.input + call.taken;
  std::uint64_t acc = s.bit_buffer;
  unsigned acc_bits = s.bit_count;
  // The byte-wise machine's account at the same bit: the bits it would hold, 0..15. The bytes it
  // would have taken follow from 8 * taken - held == 8 * (in - in_begin) - acc_bits. Symbols from
  // the lookup leave it out of range: the machine's walk loads two bytes whenever it needs a bit
  // and holds none, so after a symbol of up to 16 bits it holds the old count less the symbol's
  // bits, modulo 16; sync() takes the count back into range before it is looked at.
  unsigned held = s.bit_count;
  const auto sync = [&] { held &= 15; };
  const auto taken = [&] {
    return static_cast<std::size_t>((in - in_begin) +
                                    (static_cast<int>(held) - static_cast<int>(acc_bits)) / 8);
  };

  // acc is refilled only while FAST_INPUT_MARGIN bytes or more are left from `in`, and a step is
  // begun with FAST_STEP_BITS in acc (method11_call.h); so neither side can run out of input
  // within a step. The caller enters with FAST_LOOP_MIN_INPUT bytes left.
  constexpr unsigned STEP_BITS = FAST_STEP_BITS;
  const std::uint8_t* const in_limit = in_end - FAST_INPUT_MARGIN;
  const auto refill = [&] {
    acc |= load_le64(in) << acc_bits;
    in += (63 - acc_bits) >> 3;
    acc_bits |= 56;
  };
  const auto drop = [&](unsigned count) {
    acc >>= count;
    acc_bits -= count;
    held -= count;
  };
  // A match's refill: one byte when fewer than `need` bits are held.
  const auto refill_to = [&](unsigned need) { held += static_cast<unsigned>(held < need) << 3; };
  // Hands the member over to the machine at `point`: the bits the machine would hold, the bytes it
  // would have taken.
  const auto leave = [&](Resume point) {
    sync();
    while (acc_bits < held) {
      acc |= static_cast<std::uint64_t>(*in++) << acc_bits;
      acc_bits += 8;
    }
    s.bit_buffer = static_cast<std::uint32_t>(acc) & ((1u << held) - 1);
    s.bit_count = static_cast<std::uint8_t>(held);
    s.node = node;
    s.resume_point = point;
    call.taken = taken();
    call.produced = static_cast<std::size_t>(out - out_begin);
    return false;
  };
  const auto finish = [&] {
    sync();
    call.taken = taken();
    call.produced = static_cast<std::size_t>(out - out_begin);
    return true;
  };
  // The distance of the match whose symbol has just been taken, with 15 bits or more in acc for
  // it. False when the room test stops the match.
  const auto match_distance = [&](unsigned length, unsigned& distance) {
    sync();
    refill_to(8);
    if (static_cast<std::size_t>(out_end - out) <= length) {
      s.match_length = static_cast<std::uint16_t>(length);
      return false;
    }
    const unsigned step = PREFIX_STEPS[acc & 0xFF];
    drop(step & 0xFF);
    const std::size_t at = static_cast<std::size_t>(out - out_begin);
    const unsigned low_bit_count =
        full_reach ? 7 : low_bit_count_for(start_position + static_cast<std::uint32_t>(at));
    refill_to(low_bit_count);
    distance = ((step >> 8) << low_bit_count) +
               static_cast<unsigned>(acc & ((1u << low_bit_count) - 1)) + 1;
    drop(low_bit_count);

    return true;
  };
  // The match's bytes.
  const auto match_copy = [&](unsigned length, unsigned distance) {
    const std::size_t at = static_cast<std::size_t>(out - out_begin);
    std::uint8_t* dst = out;
    std::size_t rest = length;
    out += length;
    // Most matches: MATCH_BLOCK bytes or more back, with the source wholly in the window or wholly
    // in history, and room in the window for two blocks: the first 32 bytes are copied as two
    // blocks whatever the length, the rest of a longer match a block at a time. The blocks may
    // read past the match's source (within history or the window, or into the state behind
    // history) and write past its end, within the window.
    const bool in_window = distance <= at;
    const std::size_t back = distance - at;  // when the source begins in history
    const std::uint8_t* const src = in_window ? dst - distance : s.history + HISTORY_SIZE - back;
    if (distance >= MATCH_BLOCK && static_cast<std::size_t>(out_end - dst) >= MATCH_BLOCKS_ROOM &&
        (in_window | (rest <= back))) {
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
      // The match begins in history: the byte k positions before the window is history[8192 - k].
      const std::size_t from_history = back < rest ? back : rest;
      copy_apart(dst, s.history + HISTORY_SIZE - back, from_history,
                 static_cast<std::size_t>(out_end - dst), back);
      dst += from_history;
      rest -= from_history;
    }
    if (rest != 0) copy_back(dst, distance, rest, static_cast<std::size_t>(out_end - dst));
  };

  for (;;) {
    if (node != root) {
      // A code longer than the lookup, or a walk that a previous call left inside a symbol: on bit
      // by bit, as the machine walks.
      sync();
      std::uint16_t entry;
      for (;;) {
        if (acc_bits == 0) {
          if (in > in_limit) return leave(Resume::symbol);
          refill();
        }
        if (held == 0) {
          if (call.input_count - taken() < 2) return leave(Resume::symbol);
          held = 16;
        }
        entry = s.code_table[node + (acc & 1)];
        drop(1);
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
        if (in > in_limit) {
          s.match_length = static_cast<std::uint16_t>(symbol - 254);
          return leave(Resume::prefix_refill);
        }
        refill();
        unsigned distance;
        if (!match_distance(symbol - 254, distance)) return leave(Resume::room_test);
        match_copy(symbol - 254, distance);
      }
    }

    // The next symbol's entry is looked up before a match's bytes are copied, when the input
    // allows, so that its bits need not wait for the copy.
    std::uint16_t entry = 0;
    bool looked_up = false;
    for (;;) {
      if (!looked_up) {
        if (acc_bits < STEP_BITS) {
          if (in > in_limit) return leave(Resume::symbol);
          refill();
        }
        entry = lookup[acc & (SYMBOL_LOOKUP_SIZE - 1)];
      }
      looked_up = false;
      if (entry < LOOKUP_NOT_LITERAL) {
        drop(entry & LOOKUP_LENGTH_MASK);
        *out++ = static_cast<std::uint8_t>(entry >> LOOKUP_VALUE_SHIFT);
        if (out == out_end) return leave(Resume::symbol);
        continue;
      }
      if (entry >= LOOKUP_PARTIAL) {
        drop(SYMBOL_LOOKUP_BITS);
        node = static_cast<std::uint16_t>((entry & ~LOOKUP_PARTIAL) >> LOOKUP_NODE_SHIFT);
        break;  // on bit by bit; the walk may have come round to the root
      }
      drop(entry & LOOKUP_LENGTH_MASK);
      if (entry < LOOKUP_FIRST_MATCH) return finish();  // the end, or a leaf that ends the member
      const unsigned length = (entry >> LOOKUP_VALUE_SHIFT) - LOOKUP_MATCH;
      unsigned distance;
      if (!match_distance(length, distance)) return leave(Resume::room_test);
      if (acc_bits >= STEP_BITS || in <= in_limit) {
        if (acc_bits < STEP_BITS) refill();
        entry = lookup[acc & (SYMBOL_LOOKUP_SIZE - 1)];
        looked_up = true;
      }
      match_copy(length, distance);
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
