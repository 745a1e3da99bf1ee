// The method 11 decoder's fast loop, used while the call has input to spare: symbols are looked up
// several bits at a time and the bits come from a 64-bit word refilled eight bytes at a time. It
// keeps an exact account of what the byte-wise machine would hold and take, so that it can hand
// over to the machine at any point with the same state.
#include <cstring>

#include "decoders/method11_call.h"

void build_symbol_lookup(Method11State& s) {
  struct Pending {
    std::uint16_t node;
    std::uint16_t path;  // the bits that led to node, the first in bit 0
    std::uint8_t depth;
  };
  // Every pair on the stack lies at a different depth below SYMBOL_LOOKUP_BITS, but for the last
  // two pushed, so it never holds more than SYMBOL_LOOKUP_BITS of them.
  Pending pending[SYMBOL_LOOKUP_BITS];
  unsigned count = 0;
  pending[count++] = {static_cast<std::uint16_t>(s.table_count - 2), 0, 0};
  while (count != 0) {
    const Pending at = pending[--count];
    for (unsigned bit = 0; bit < 2; ++bit) {
      const std::uint16_t entry = s.code_table[at.node + bit];
      const unsigned path = at.path | bit << at.depth;
      const unsigned depth = at.depth + 1u;
      if (entry >= LEAF_FLAG) {
        const unsigned symbol = entry - LEAF_FLAG;
        const auto value =
            static_cast<std::uint16_t>(depth << LOOKUP_LENGTH_SHIFT |
                                       (symbol <= LAST_MATCH_SYMBOL ? symbol : LOOKUP_BAD_SYMBOL));
        for (unsigned i = path; i < SYMBOL_LOOKUP_SIZE; i += 1u << depth)
          s.symbol_lookup[i] = value;
      } else if (depth == SYMBOL_LOOKUP_BITS) {
        s.symbol_lookup[path] = static_cast<std::uint16_t>(LOOKUP_PARTIAL | entry);
      } else {
        pending[count++] = {entry, static_cast<std::uint16_t>(path),
                            static_cast<std::uint8_t>(depth)};
      }
    }
  }
}

namespace {

std::uint64_t load_le64(const std::uint8_t* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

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

}  // namespace

bool method11_fast_loop(Method11Call& call) {
  Method11State& s = call.state;
  const std::uint8_t* const in = call.input;
  const std::size_t in_count = call.input_count;
  std::uint8_t* const out = call.output;
  const std::size_t window = call.window;
  std::size_t produced = call.produced;
  const std::uint16_t root = static_cast<std::uint16_t>(s.table_count - 2);
  std::uint16_t node = s.node;

  // The bits read ahead: acc_bits of them in acc, then the input from in_read on.
  std::uint64_t acc = s.bit_buffer;
  unsigned acc_bits = s.bit_count;
  std::size_t in_read = call.taken;
  // The byte-wise machine's account at the same bit: the bits it would hold and the bytes it would
  // have taken. 8 * taken - held == 8 * in_read - acc_bits throughout.
  unsigned held = s.bit_count;
  std::size_t taken = call.taken;

  const auto can_refill = [&] { return in_count - in_read >= 8; };
  const auto refill = [&] {
    acc |= load_le64(in + in_read) << acc_bits;
    in_read += (63 - acc_bits) >> 3;
    acc_bits |= 56;
  };
  const auto drop = [&](unsigned count) {
    acc >>= count;
    acc_bits -= count;
    held -= count;
  };
  // The machine's walk of up to 16 bits: it loads two bytes whenever it needs a bit and holds none.
  const auto walk_load = [&](unsigned count) {
    if (held < count) {
      held += 16;
      taken += 2;
    }
  };
  // A match's refill: one byte when fewer than `need` bits are held.
  const auto refill_load = [&](unsigned need) {
    if (held < need) {
      held += 8;
      ++taken;
    }
  };
  // Hands the member over to the machine at `point`: the bits the machine would hold, the bytes it
  // would have taken.
  const auto leave = [&](Resume point) {
    while (acc_bits < held) {
      acc |= static_cast<std::uint64_t>(in[in_read++]) << acc_bits;
      acc_bits += 8;
    }
    s.bit_buffer = static_cast<std::uint32_t>(acc) & ((1u << held) - 1);
    s.bit_count = static_cast<std::uint8_t>(held);
    s.node = node;
    s.resume_point = point;
    call.taken = taken;
    call.produced = produced;
    return false;
  };

  for (;;) {
    unsigned symbol;
    if (node == root) {
      // One refill covers the longest step from here: a looked-up code, a prefix, 7 low bits.
      if (!can_refill()) return leave(Resume::symbol);
      refill();
      const std::uint16_t entry = s.symbol_lookup[acc & (SYMBOL_LOOKUP_SIZE - 1)];
      if ((entry & LOOKUP_PARTIAL) == 0) {
        const unsigned length = entry >> LOOKUP_LENGTH_SHIFT;
        walk_load(length);
        drop(length);
        symbol = entry & LOOKUP_SYMBOL_MASK;
        if (symbol < END_SYMBOL) {
          out[produced++] = static_cast<std::uint8_t>(symbol);
          if (produced == window) return leave(Resume::symbol);
          continue;
        }
      } else {
        walk_load(SYMBOL_LOOKUP_BITS);
        drop(SYMBOL_LOOKUP_BITS);
        node = entry & ~LOOKUP_PARTIAL;
        // Pointers that have come round to the root: the walk goes on as if a symbol began.
        if (node == root) continue;
      }
    }
    if (node != root) {
      // A code longer than the lookup, or a walk that a previous call left inside a symbol: on bit
      // by bit, as the machine walks.
      std::uint16_t entry;
      for (;;) {
        if (acc_bits == 0) {
          if (!can_refill()) return leave(Resume::symbol);
          refill();
        }
        if (held == 0) {
          if (in_count - taken < 2) return leave(Resume::symbol);
          held = 16;
          taken += 2;
        }
        entry = s.code_table[node + (acc & 1)];
        drop(1);
        if (entry >= LEAF_FLAG) break;
        node = entry;
      }
      node = root;
      symbol = entry - LEAF_FLAG;
      if (symbol < END_SYMBOL) {
        out[produced++] = static_cast<std::uint8_t>(symbol);
        if (produced == window) return leave(Resume::symbol);
        continue;
      }
      if (symbol >= FIRST_MATCH_SYMBOL && symbol <= LAST_MATCH_SYMBOL) {
        // The distance still to come wants up to 15 bits and two bytes.
        if (!can_refill()) {
          s.match_length = static_cast<std::uint16_t>(symbol - 254);
          return leave(Resume::prefix_refill);
        }
        refill();
      }
    }

    if (symbol == END_SYMBOL || symbol > LAST_MATCH_SYMBOL) {
      call.taken = taken;
      call.produced = produced;
      return true;
    }
    const unsigned length = symbol - 254;
    refill_load(8);
    if (window - produced <= length) {
      s.match_length = static_cast<std::uint16_t>(length);
      return leave(Resume::room_test);
    }
    const unsigned prefix = distance_prefix_lookup[acc & 0xFF];
    drop(distance_prefix_lengths[prefix]);
    const unsigned low_bit_count =
        low_bit_count_for(call.start_position + static_cast<std::uint32_t>(produced));
    refill_load(low_bit_count);
    const unsigned distance =
        (prefix << low_bit_count) + static_cast<unsigned>(acc & ((1u << low_bit_count) - 1)) + 1;
    drop(low_bit_count);

    const std::size_t at = produced;
    produced += length;
    std::uint8_t* dst = out + at;
    std::size_t rest = length;
    if (distance > at) {
      // The match begins in history: the byte k positions before the window is history[8192 - k].
      const std::size_t back = distance - at;
      const std::size_t from_history = back < rest ? back : rest;
      copy_apart(dst, s.history + HISTORY_SIZE - back, from_history, window - at, back);
      dst += from_history;
      rest -= from_history;
    }
    if (rest != 0) copy_back(dst, distance, rest, window - (produced - rest));
  }
}
