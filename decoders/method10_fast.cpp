// Method 10 decoder, the fast form: loops for the bulk of a member (whole codes read at once,
// strings stored in words, sixteen counters looked at and lowered at once) that leave every code
// exactly as the plain machine of method10.cpp does, and hand the ends of the input and the window
// to it. Once the dictionary is full, each code's successor and the first entry of its chain are
// read before the code's walk, so that the next walk can begin as soon as this one has ended.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoders/byte_order.h"
#include "decoders/method10_call.h"

namespace {

// ---- Small helpers ------------------------------------------------------------------------------

constexpr unsigned low_bits(unsigned n) { return (1u << n) - 1u; }

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;
constexpr std::uint64_t MARKER_BYTES = EVERY_BYTE * RUN_MARKER;

// 0x80 in the lowest byte of v that is zero, and possibly in some higher bytes; 0 when no byte is
// zero. The lowest mark is always exact.
constexpr std::uint64_t zero_byte_marks(std::uint64_t v) {
  return (v - EVERY_BYTE) & ~v & (EVERY_BYTE << 7);
}

// Index of the byte that holds the lowest mark (a word taken low byte first).
unsigned first_marked_byte(std::uint64_t marks) {
  return static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// The low n bytes of a word, n = 1..8.
constexpr std::uint64_t low_bytes(unsigned n) { return ~0ull >> (64 - 8 * n); }

// For the few helpers of the per-code path that must stay in the loop that calls them.
#define M10_INLINE [[gnu::always_inline]] inline

// code := entry and width := entry_width when bit 0 of flag is 1, else both unchanged; without a
// branch (the compiler would otherwise bring one back).
M10_INLINE void choose_if_flag(unsigned flag, int entry, unsigned entry_width, int& code,
                               unsigned& width) {
#if defined(__x86_64__)
  asm("testl $1, %[flag]\n\tcmovnel %[entry], %[code]\n\tcmovnel %[entry_width], %[width]"
      : [code] "+r"(code), [width] "+r"(width)
      : [flag] "r"(flag), [entry] "r"(entry), [entry_width] "r"(entry_width)
      : "cc");
#else
  if ((flag & 1u) != 0) {
    code = entry;
    width = entry_width;
  }
#endif
}

// s when it is an entry number (1..limit; s as 64-bit unsigned, a literal above them all), else 0;
// without a branch.
M10_INLINE std::uint64_t entry_or_zero(std::uint64_t s, unsigned limit) {
#if defined(__x86_64__)
  std::uint64_t k = s;
  asm("cmpq %[limit], %[t]\n\tcmovaeq %[zero], %[k]"
      : [k] "+r"(k)
      : [t] "r"(s - 1), [limit] "er"(std::uint64_t{limit}), [zero] "r"(std::uint64_t{0})
      : "cc");
  return k;
#else
  return s - 1 < limit ? s : 0;
#endif
}

// ---- Reclaim search -----------------------------------------------------------------------------

// The search in general, from the cursor on, with the results of method10_reclaim_slot. (Returned
// by value, so that the fast loop's cursor can stay in a register.)
struct Reclaimed {
  unsigned slot;
  unsigned cursor;  // where the search stopped
};

Reclaimed reclaim_search(std::uint8_t* counters, unsigned cursor) {
  const unsigned start = cursor;
  unsigned s = start;
  unsigned smallest = 257;  // above any counter
  unsigned candidate = 0;
  unsigned visited = 0;
  for (;;) {
    // Eight counters at once while they lie before the end of the table and well within the
    // round. Counters of 2 or more neither stop the search nor (once a 2 has been met) change the
    // candidate: they are lowered together up to the first counter of 0 or 1, which the single
    // steps below then take.
    if (s + 8 <= MAX_ENTRIES && visited + 8 < MAX_ENTRIES) {
      const std::uint64_t word = load_le64(counters + s + 1);
      const std::uint64_t low = zero_byte_marks(word & ~EVERY_BYTE);
      const unsigned plain = low != 0 ? first_marked_byte(low) : 8;
      bool take = plain > 0;
      if (plain == 8 && smallest > 2) {
        const std::uint64_t twos = zero_byte_marks(word ^ (EVERY_BYTE * 2));
        if (twos != 0) {
          candidate = s + 1 + first_marked_byte(twos);
          smallest = 2;
        } else {
          take = false;  // only counters above 2, and none met yet: one at a time
        }
      }
      if (take) {
        store_le64(counters + s + 1, word - (EVERY_BYTE & low_bytes(plain)));
        s += plain;
        visited += plain;
        continue;
      }
    }
    ++visited;
    if (++s > MAX_ENTRIES) s = 1;
    if (reclaim_step(counters, s, start, smallest, candidate)) break;
  }
  return {candidate, s};
}

// The lowest counter of 0 or 1 among eight: the top bit of its byte, or 0 when all are 2 or more.
// With the bit for 1 cleared, such a counter is a zero byte and no byte can borrow from the next,
// so the mark is exact.
M10_INLINE std::uint64_t lowest_small_counter(std::uint64_t counters) {
  const std::uint64_t marks = zero_byte_marks(counters & ~EVERY_BYTE);
  return marks & (0 - marks);
}

// The slot the reclaim search chooses for the new entry, the cursor moved on.
M10_INLINE unsigned reclaim_slot(std::uint8_t* counters, unsigned& cursor) {
  // The usual search: a counter of 1 among the sixteen after the cursor, before the end of the
  // table, with only counters of 2 or more before it. It is the slot; the counters up to it are
  // lowered together.
  unsigned s = cursor + 1;
  if (s + 16 <= DICTIONARY_SLOTS) {
    std::uint64_t word = load_le64(counters + s);
    std::uint64_t mark = lowest_small_counter(word);
    std::uint64_t passed = 0;  // eight counters of 2 or more before the word with the stop
    if (mark == 0) {
      passed = word;
      s += 8;
      word = load_le64(counters + s);
      mark = lowest_small_counter(word);
    }
    if ((word & (mark >> 7)) != 0) {  // the counter is 1, not 0
      if (passed != 0) store_le64(counters + s - 8, passed - EVERY_BYTE);
      store_le64(counters + s, word - (EVERY_BYTE & ((mark << 1) - 1)));
      cursor = s + static_cast<unsigned>(std::countr_zero(mark)) / 8;
      return cursor;
    }
  }
  const Reclaimed found = reclaim_search(counters, cursor);
  cursor = found.cursor;
  return found.slot;
}

#if defined(__SSE2__)
// The slot the reclaim search chooses, as reclaim_slot, looking at sixteen counters at once: the
// usual search stops at a counter of 1 among the sixteen after the cursor.
M10_INLINE unsigned reclaim_slot16(std::uint8_t* counters, unsigned& cursor) {
  const unsigned s = cursor + 1;
  if (s + 16 <= DICTIONARY_SLOTS) [[likely]] {
    auto* const at = reinterpret_cast<__m128i*>(counters + s);
    const __m128i word = _mm_loadu_si128(at);
    const __m128i ones = _mm_set1_epi8(1);
    // Counters of 0 or 1 are those that 1 does not exceed.
    const auto small =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(word, ones), word)));
    const unsigned j = static_cast<unsigned>(std::countr_zero(small | 0x10000u));
    if (j < 16 && counters[s + j] == 1) [[likely]] {
      // Counters s..s+j lowered by one: a row of sixteen ones and sixteen zeros, read from the
      // one at 15 - j.
      alignas(16) static constexpr std::uint8_t ONES_THEN_ZEROS[32] = {1, 1, 1, 1, 1, 1, 1, 1,
                                                                       1, 1, 1, 1, 1, 1, 1, 1};
      const __m128i lower =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(ONES_THEN_ZEROS + 15 - j));
      _mm_storeu_si128(at, _mm_sub_epi8(word, lower));
      cursor = s + j;
      return cursor;
    }
  }
  const Reclaimed found = reclaim_search(counters, cursor);
  cursor = found.cursor;
  return found.slot;
}
#else
M10_INLINE unsigned reclaim_slot16(std::uint8_t* counters, unsigned& cursor) {
  return reclaim_slot(counters, cursor);
}
#endif

// True when one of the eight bytes of v is a marker.
M10_INLINE bool holds_marker(std::uint64_t v) {
#if defined(__SSE2__)
  // (_mm_set_epi64x rather than _mm_cvtsi64_si128, which 32-bit targets lack.)
  const __m128i bytes = _mm_set_epi64x(0, static_cast<long long>(v));
  const __m128i markers = _mm_set1_epi8(static_cast<char>(RUN_MARKER));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, markers)) != 0;
#else
  return zero_byte_marks(v ^ MARKER_BYTES) != 0;
#endif
}

// ---- Expanding a code ---------------------------------------------------------------------------

// An entry of the dictionary: the code before its last byte, and that byte.
struct ChainEntry {
  std::int16_t prefix;
  std::uint8_t suffix;
};

// The entry of a code when it is one of the entries 1..entry_limit, else entry 0 (which a walk
// never reads).
M10_INLINE ChainEntry entry_at(const Method10State& st, int code, unsigned entry_limit) {
  const std::uint64_t k =
      entry_or_zero(static_cast<std::uint64_t>(static_cast<std::int64_t>(code)), entry_limit);
  return {st.entry_prefix[k], st.entry_suffix[k]};
}

// As the plain machine's walk, in both phases of the fast loop: marks the chain's entries used and
// pushes its bytes, the first on top, setting the string's length and, in top, the last eight
// bytes pushed, the string's first byte lowest (gathered on the way: a load of the bytes just
// stored would wait for the stores); false for a damaged chain (an entry number not assigned, or
// a chain longer than any string). The code is taken as entry 0 above entry_limit (in the flagged
// layout, the byte 0xFF), which only codes_above_limit lets it be. head is the code's entry as
// entry_at reads it, read by the caller, as early as it likes. Entry numbers as 64-bit unsigned: a
// literal's negative code lies above every entry number, so one comparison tells an entry from the
// end of the chain.
M10_INLINE bool walk_chain(Method10State& st, int code, unsigned entry_limit,
                           bool codes_above_limit, ChainEntry head, int& first_byte,
                           unsigned& depth, std::uint64_t& top) {
  auto s = static_cast<std::uint64_t>(static_cast<std::int64_t>(code));
  if (codes_above_limit && code > static_cast<int>(entry_limit)) s = 0;
  std::uint8_t* const stack = st.string_stack;
  std::uint8_t* push = stack;
  std::uint64_t word = 0;
  const auto step = [&] {
    st.use_counter[s] = 4;
    const std::uint8_t suffix = st.entry_suffix[s];
    *push++ = suffix;
    word = word << 8 | suffix;
    s = static_cast<std::uint64_t>(static_cast<std::int64_t>(st.entry_prefix[s]));
  };
  if (s - 1 < entry_limit) {
    st.use_counter[s] = 4;
    *push++ = head.suffix;
    word = head.suffix;
    s = static_cast<std::uint64_t>(static_cast<std::int64_t>(head.prefix));
  }
  // Two entries per test of the depth, which only a chain that loops can exhaust.
  while (s - 1 < entry_limit) {
    if (push >= stack + MAX_ENTRIES - 1) [[unlikely]] {
      if (push == stack + MAX_ENTRIES) return false;
      step();
      continue;
    }
    step();
    if (s - 1 >= entry_limit) break;
    step();
  }
  if (static_cast<std::int64_t>(s) > 0) return false;
  first_byte = -1 - static_cast<int>(s);  // the root's byte (0xFF in the low byte for 0)
  *push++ = static_cast<std::uint8_t>(first_byte);
  top = word << 8 | static_cast<std::uint8_t>(first_byte);
  depth = static_cast<unsigned>(push - stack);
  return true;
}

// ---- Delivering strings -------------------------------------------------------------------------

// Stores a string that has no marker pending before it in words, from its first byte on, up to
// its first marker byte; returns the bytes delivered. top holds the string's first eight bytes
// (first lowest, zeros past a shorter string's end), string_top points just above its first byte
// on the stack. The window must have room for the string and
// eight bytes more: the last word may reach past the string's end.
M10_INLINE unsigned store_plain_string(std::uint8_t* out, std::uint64_t top,
                                       const std::uint8_t* string_top, unsigned depth) {
  // Only the lowest mark is sure, and it is the first marker when one lies within the string.
  const std::uint64_t first_markers = zero_byte_marks(top ^ MARKER_BYTES);
  store_le64(out, top);
  if (first_markers == 0 && depth <= 8) [[likely]] {
    return depth;
  }
  std::uint64_t markers = first_markers;
  unsigned k = 8;
  // Further words come from the stack, read downward; the lowest may start up to 7 bytes below
  // the stack, inside the state's own fields, and its bytes past the string are not looked at.
  while (markers == 0 && k < depth) {
    const std::uint64_t word = swap_bytes(load_le64(string_top - k - 8));
    markers = zero_byte_marks(word ^ MARKER_BYTES) & low_bytes(depth - k < 8 ? depth - k : 8);
    store_le64(out + k, word);
    k += 8;
  }
  if (markers == 0) return depth;
  const unsigned at = k - 8 + first_marked_byte(markers);
  return at < depth ? at : depth;
}

// Copies stacked bytes of the current string to the output as long as they are not markers and
// the window has room, eight at a time (no marker may be pending). Where the window has room to
// spare, a word is stored whole even when fewer of its bytes belong to the string: the rest is
// rewritten later or lies beyond the bytes produced. top holds the first eight bytes of the string
// when it has top_depth bytes left.
void copy_plain_bytes(Method10Call& c, std::uint64_t top, unsigned top_depth) {
  const auto room = static_cast<unsigned>(c.out_end - c.out);
  const unsigned n = c.stack_depth < room ? c.stack_depth : room;
  // Words are read downward from the top of the stack; the lowest may start up to 7 bytes below
  // the stack, inside the state's own fields.
  const std::uint8_t* const stack_top = reinterpret_cast<const std::uint8_t*>(&c.st) +
                                        offsetof(Method10State, string_stack) + c.stack_depth;
  unsigned k = 0;
  while (k < n && (n - k >= 8 || room - k >= 8)) {
    const std::uint64_t word =
        k == 0 && c.stack_depth == top_depth ? top : swap_bytes(load_le64(stack_top - k - 8));
    const unsigned valid = n - k < 8 ? n - k : 8;
    const std::uint64_t markers = zero_byte_marks(word ^ MARKER_BYTES) & low_bytes(valid);
    store_le64(c.out + k, word);
    if (markers != 0) {
      k += first_marked_byte(markers);
      break;
    }
    k += valid;
  }
  if (k < n && n - k < 8 && room - k < 8) {  // the last bytes of a nearly full window
    while (k < n && stack_top[-1 - static_cast<int>(k)] != RUN_MARKER) {
      c.out[k] = stack_top[-1 - static_cast<int>(k)];
      ++k;
    }
  }
  if (k > 0) {
    c.out += k;
    c.stack_depth -= k;
    c.previous_byte = c.out[-1];
  }
}

// ---- The fast loop ------------------------------------------------------------------------------

// How a phase of the fast loop stopped: at a code boundary where the input or the window runs
// short; at the member's end; with the current code's string left to the careful delivery; at a
// code boundary where the layout, the width or the dictionary's filling has changed.
enum class FastStop { boundary, finished, careful, reshaped };

// Where a loop leaves the machine: after the last code it read (read_any), that code's flag in
// the flagged layout and the width of its field, as the plain machine leaves them; then the
// careful delivery of the string's last `left` bytes, or the next code.
M10_INLINE void leave_after_code(Method10Call& c, bool read_any, bool flagged, int code,
                                 unsigned width, unsigned left, FastStop stop) {
  if (read_any) {
    if (flagged) c.flag_bit = code >= 0 ? 1u : 0u;
    c.bits_wanted = flagged && code < 0 ? 8u : width;
  }
  c.stack_depth = left;
  c.resume = stop == FastStop::careful ? RESUME_STRING : RESUME_CODE_BOUNDARY;
}

// The bytes of a string from the first one not delivered (stack[left - 1]) through the
// run-length stage, byte by byte, each one taken only when the window has room for what it
// delivers and a word more; what is left then goes to the careful delivery. previous_byte is the
// stage's last byte throughout. Returns the new end of the output.
M10_INLINE std::uint8_t* deliver_bytewise(const std::uint8_t* stack, unsigned& left,
                                          std::uint8_t* out, std::uint8_t* const out_end,
                                          unsigned& pending, unsigned& previous_byte) {
  while (left != 0) {
    const unsigned b = stack[left - 1];
    const unsigned copies = pending == 0 ? 1 : b == 0 ? 1 : b - 1;
    if (static_cast<std::size_t>(out_end - out) < copies + 8u) break;
    if (pending != 0) {
      if (b == 0) {
        *out++ = RUN_MARKER;
      } else {
        const std::uint64_t run = EVERY_BYTE * previous_byte;
        for (unsigned k = 0; k < copies; k += 8) store_le64(out + k, run);
        out += copies;
      }
      pending = 0;
    } else if (b == RUN_MARKER) {
      pending = 1;
    } else {
      *out++ = static_cast<std::uint8_t>(b);
      previous_byte = b;
    }
    --left;
  }
  return out;
}

// The fast loop while the dictionary fills (the member's first 7935 codes): whole codes while the
// code width and the layout stay as they are, on local copies of the busiest fields. A string
// without a marker goes out in words, straight from the stack; one with a marker in it, or after a
// pending one, goes through the run-length stage byte by byte, runs stored in words. Either needs
// the window to have room for what it stores and a word more; when it has not, the loop stops and
// leaves the rest of the string to the careful delivery. On that stop, top holds the string's
// first eight bytes while its top_depth bytes are all still owed (top_depth 0 otherwise). The
// member's first code is not read here (previous_code is never 0).
FastStop fast_phase(Method10Call& c, std::uint64_t& top_out, unsigned& top_depth) {
  Method10State& st = c.st;
  const std::uint8_t* in = c.in;
  const std::uint8_t* const in_last = c.in + (c.in_left - WHOLE_CODE_INPUT);
  unsigned bit_position = c.bit_position;
  std::uint8_t* out = c.out;
  std::uint8_t* const out_end = c.out_end;
  Dictionary d = c.dict;
  const bool flagged = d.flagged;
  const unsigned width = d.code_width;
  const unsigned mask = low_bits(width);
  int previous = c.previous_code;
  int code = c.current_code;
  int first = c.first_byte;
  // The run-length stage: previous_byte is the last byte delivered when out is still at
  // previous_byte_at, else the byte before out (every byte stored in words is a plain one).
  unsigned pending = c.marker_pending;
  unsigned previous_byte = c.previous_byte;
  std::uint8_t* previous_byte_at = out;
  unsigned left = 0;  // bytes of the string not delivered when the loop stops for the careful way
  FastStop stop = FastStop::boundary;

  for (;;) {
    if (in > in_last) break;
    if (out == out_end) break;
    const std::uint64_t bits = load_le64(in) >> bit_position;
    if (flagged) {
      // The flag, then the entry field after a 1 or the literal byte after a 0. The branch is
      // foreseen often enough that the next code's bits need not wait for these.
      if ((bits & 1u) != 0) {
        code = static_cast<int>(static_cast<unsigned>(bits >> 1) & mask);
        bit_position += 1 + width;
      } else {
        code = -1 - static_cast<int>(static_cast<unsigned>(bits >> 1) & 0xFFu);
        bit_position += 9;
      }
    } else {
      code = static_cast<int>(static_cast<unsigned>(bits) & mask) - 256;
      bit_position += width;
    }
    in += bit_position >> 3;
    bit_position &= 7u;
    if (code == 0) [[unlikely]] {
      stop = FastStop::finished;
      break;
    }

    unsigned depth;
    std::uint64_t top;
    const ChainEntry head = entry_at(st, code, d.entry_count);
    if (!walk_chain(st, code, d.entry_count, true, head, first, depth, top)) [[unlikely]] {
      stop = FastStop::finished;
      break;
    }
    left = depth;
    if (pending == 0 && static_cast<std::size_t>(out_end - out) >= depth + 8u) [[likely]] {
      const unsigned done = store_plain_string(out, top, st.string_stack + depth, depth);
      out += done;
      left -= done;
    }
    if (left != 0) [[unlikely]] {
      if (out != previous_byte_at) previous_byte = out[-1];
      out = deliver_bytewise(st.string_stack, left, out, out_end, pending, previous_byte);
      previous_byte_at = out;
      if (left != 0) {
        top_out = top;
        top_depth = left == depth ? depth : 0;
        stop = FastStop::careful;
        break;
      }
    }
    update_after_code<Fill::filling>(st, d, code, previous, first, reclaim_slot);
    previous = code;
    if (d.flagged != flagged || d.code_width != width || d.entry_count == MAX_ENTRIES)
        [[unlikely]] {
      stop = FastStop::reshaped;
      break;
    }
  }

  // Every code takes two bits or more: the position tells whether the phase read one.
  const bool read_any = in != c.in || bit_position != c.bit_position;
  c.in_left -= static_cast<unsigned>(in - c.in);
  c.in = in;
  c.bit_position = bit_position;
  c.previous_byte = out != previous_byte_at ? out[-1] : previous_byte;
  c.marker_pending = pending;
  c.out = out;
  c.dict = d;
  c.previous_code = previous;
  c.current_code = code;
  c.first_byte = first;
  leave_after_code(c, read_any, flagged, code, width, left, stop);
  return stop;
}

// A string's delivery outside the fast loop's usual way: a string longer than eight bytes, one
// with a marker in it, or one after a pending marker. Where the window has room, plain bytes go out
// in words; a string of up to eight bytes is taken from top, the bytes between its markers in
// words and each marker's count at once; the rest byte by byte through the run-length stage. Each
// piece only when the window has room for what it delivers and a word more. left: the bytes of
// the string not delivered (the rest is left to the careful delivery). The run-length stage's
// last byte is previous_byte while out is at previous_byte_at, else the byte before out.
struct Delivery {
  std::uint8_t* out;
  unsigned left;
  unsigned pending;
  unsigned previous_byte;
  const std::uint8_t* previous_byte_at;
};

[[gnu::noinline]] Delivery deliver_string(const std::uint8_t* stack, unsigned depth,
                                          std::uint64_t top, std::uint8_t* out,
                                          std::uint8_t* const out_end, unsigned pending,
                                          unsigned previous_byte,
                                          const std::uint8_t* previous_byte_at) {
  unsigned left = depth;
  if (depth <= 8) {
    std::uint64_t rest = top;  // the bytes not delivered, the next one lowest
    while (left != 0) {
      const auto room = static_cast<std::size_t>(out_end - out);
      if (pending != 0) {
        // The count after a marker: the marker itself for 0, else copies of the last byte.
        const auto count = static_cast<unsigned>(rest & 0xFFu);
        const unsigned copies = count == 0 ? 1 : count - 1;
        if (room < copies + 8u) break;
        if (out != previous_byte_at) previous_byte = out[-1];
        if (count == 0) {
          *out++ = RUN_MARKER;
        } else {
          const std::uint64_t run = EVERY_BYTE * previous_byte;
          for (unsigned k = 0; k < copies; k += 8) store_le64(out + k, run);
          out += copies;
        }
        previous_byte_at = out;
        pending = 0;
        --left;
        rest >>= 8;
        continue;
      }
      if (room < left + 8u) break;
      // Plain bytes up to the next marker (only the lowest mark is sure, and it is the first).
      const std::uint64_t marks = zero_byte_marks(rest ^ MARKER_BYTES) & low_bytes(left);
      const unsigned plain = marks != 0 ? first_marked_byte(marks) : left;
      store_le64(out, rest);
      out += plain;
      left -= plain;
      if (left == 0) break;
      pending = 1;
      --left;
      rest = rest >> (8 * plain) >> 8;
    }
    if (left == 0) return {out, 0, pending, previous_byte, previous_byte_at};
  } else if (pending == 0 && static_cast<std::size_t>(out_end - out) >= depth + 8u) {
    const unsigned done = store_plain_string(out, top, stack + depth, depth);
    out += done;
    left -= done;
    if (left == 0) return {out, 0, 0, previous_byte, previous_byte_at};
  }
  if (out != previous_byte_at) previous_byte = out[-1];
  out = deliver_bytewise(stack, left, out, out_end, pending, previous_byte);
  return {out, left, pending, previous_byte, out};
}

// The fast loop once the dictionary is full, in one layout L: whole 13-bit codes while the input
// surely holds the next one and the window has room for a word, until the layout changes. Each
// code's successor is read before the code's walk, and so is the first entry of the successor's
// chain, read again in the rare case that the code's update replaces that entry. A string of up to
// eight bytes without a marker, and with none pending before it, goes out as one word; any other
// through deliver_string. Stops as fast_phase does.
template <Layout L>
FastStop full_phase(Method10Call& c, std::uint64_t& top_out, unsigned& top_depth) {
  constexpr bool flagged = L == Layout::flagged;
  Method10State& st = c.st;
  // The arrays as parts of the state, not as pointers of their own: each is then reached from
  // the state's address with a constant offset, which leaves registers for the loop's values.
  auto& stack = st.string_stack;

  // Bits counted from the first bit of the input's first byte; a code is read while its first
  // byte leaves eight bytes to load.
  const std::uint8_t* const in = c.in;
  std::uint64_t bit = c.bit_position;
  const std::uint64_t bit_end = 8 * static_cast<std::uint64_t>(c.in_left - WHOLE_CODE_INPUT + 1);
  std::uint8_t* out = c.out;
  std::uint8_t* const out_end = c.out_end;
  const std::uint8_t* const out_last = out_end - WHOLE_STRING_ROOM;
  int previous = c.previous_code;
  int code = c.current_code;
  int first = c.first_byte;
  unsigned pending = c.marker_pending;
  unsigned previous_byte = c.previous_byte;
  const std::uint8_t* previous_byte_at = out;
  Dictionary d = c.dict;
  unsigned left = 0;
  FastStop stop = FastStop::boundary;

  // A code and the width of its field, read at a bit position.
  struct Read {
    int code;
    unsigned width;
  };
  const auto read_at = [in](std::uint64_t at) -> Read {
    const std::uint64_t bits = load_le64(in + (at >> 3)) >> (at & 7);
    if constexpr (flagged) {
      // The flag, then the entry field after a 1 or the literal byte after a 0; chosen without a
      // branch, since the next code is read before the current one's walk.
      const auto entry =
          static_cast<int>(static_cast<unsigned>(bits >> 1) & low_bits(MAX_CODE_WIDTH));
      Read r{-1 - static_cast<int>(static_cast<unsigned>(bits >> 1) & 0xFFu), 9u};
      choose_if_flag(static_cast<unsigned>(bits), entry, 1u + MAX_CODE_WIDTH, r.code, r.width);
      return r;
    } else {
      return {static_cast<int>(static_cast<unsigned>(bits) & low_bits(MAX_CODE_WIDTH)) - 256,
              MAX_CODE_WIDTH};
    }
  };

  // Each code's successor is read before the code's walk, so that its bits are at hand when the
  // walk ends. bit: where the current code begins; after: where its successor begins.
  // The chain's first entry of a code read ahead is read ahead as well: its loads are then out of
  // the way when the code's walk begins.
  if (bit >= bit_end || out > out_last) return FastStop::boundary;
  Read current = read_at(bit);
  ChainEntry current_entry = entry_at(st, current.code, MAX_ENTRIES);
  const std::uint64_t bit_start = bit;
  for (;;) {
    const std::uint64_t after = bit + current.width;
    const bool more = after < bit_end;
    const Read next = read_at(more ? after : bit);
    ChainEntry next_entry = entry_at(st, next.code, MAX_ENTRIES);
    code = current.code;
    if (code == 0) [[unlikely]] {
      stop = FastStop::finished;
      break;
    }
    bit = after;

    // In the flagged layout a code above the last entry stands for the byte 0xFF.
    unsigned depth;
    std::uint64_t top;
    if (!walk_chain(st, code, MAX_ENTRIES, flagged, current_entry, first, depth, top))
        [[unlikely]] {
      stop = FastStop::finished;
      break;
    }

    if (depth + 16 * pending <= 8 && !holds_marker(top)) [[likely]] {
      store_le64(out, top);
      out += depth;
    } else {
      const Delivery r =
          deliver_string(stack, depth, top, out, out_end, pending, previous_byte, previous_byte_at);
      out = r.out;
      pending = r.pending;
      previous_byte = r.previous_byte;
      previous_byte_at = r.previous_byte_at;
      if (r.left != 0) [[unlikely]] {
        left = r.left;
        top_out = top;
        top_depth = left == depth ? depth : 0;
        stop = FastStop::careful;
        break;
      }
    }

    const unsigned slot =
        update_after_code<Fill::full, L>(st, d, code, previous, first, reclaim_slot16);
    if (next.code == static_cast<int>(slot)) [[unlikely]]
      next_entry = entry_at(st, next.code, MAX_ENTRIES);
    previous = code;
    if ((d.reference_count < PLAIN_LAYOUT_REFERENCES) != flagged) [[unlikely]] {
      stop = FastStop::reshaped;
      break;
    }
    if (!more || out > out_last) break;
    current = next;
    current_entry = next_entry;
  }

  // Every code takes nine bits or more: the position tells whether the phase took one.
  const bool read_any = bit != bit_start;
  c.in += bit >> 3;
  c.in_left -= static_cast<unsigned>(bit >> 3);
  c.bit_position = static_cast<unsigned>(bit & 7);
  c.previous_byte = out != previous_byte_at ? out[-1] : previous_byte;
  c.marker_pending = pending;
  c.out = out;
  c.dict = d;
  c.dict.flagged = d.reference_count < PLAIN_LAYOUT_REFERENCES;
  if (c.dict.flagged != flagged)
    c.dict.width_limit = width_limit_for(MAX_CODE_WIDTH, c.dict.flagged);
  c.previous_code = previous;
  c.current_code = code;
  c.first_byte = first;
  leave_after_code(c, read_any, flagged, code, MAX_CODE_WIDTH, left, stop);
  return stop;
}

// Whole codes one after another while the input surely holds the next one and the window has
// room, in phases. The rest of a string the loop could not deliver (the window nearly full) goes
// through the careful delivery here, outside the loop, which then goes on. Returns true when the
// member has ended.
bool fast_codes(Method10Call& c) {
  for (;;) {
    std::uint64_t top = 0;
    unsigned top_depth = 0;
    const bool full = c.dict.entry_count >= MAX_ENTRIES;
    // A full dictionary has 13-bit codes in either layout; a work area set up otherwise is left
    // to the machine.
    if (full && c.dict.code_width != MAX_CODE_WIDTH) return false;
    const FastStop stop = !full            ? fast_phase(c, top, top_depth)
                          : c.dict.flagged ? full_phase<Layout::flagged>(c, top, top_depth)
                                           : full_phase<Layout::plain>(c, top, top_depth);
    if (stop == FastStop::careful) {
      // The string's plain bytes in words, then the rest byte by byte.
      if (c.marker_pending == 0) copy_plain_bytes(c, top, top_depth);
      if (!method10_finish_string(c)) return false;
    } else if (stop != FastStop::reshaped) {
      return stop == FastStop::finished;
    }
    if (!fast_loop_worthwhile(c)) return false;
  }
}

}  // namespace

bool method10_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final) {
  Method10Call call(*static_cast<Method10State*>(state), input, input_count, output, output_count,
                    (final & 0xFFu) != 0);
  bool finished;
  for (;;) {
    const Method10Stop stop = method10_run(call, true);
    if (stop != Method10Stop::fast_loop) {
      finished = stop == Method10Stop::finished;
      break;
    }
    if (fast_codes(call)) {
      finished = true;
      break;
    }
  }
  return method10_end_call(call, finished, input_count, output_count);
}
