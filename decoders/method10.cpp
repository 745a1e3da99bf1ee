// Method 10 decoder: a resumable state machine that gathers every field piece by piece and delivers
// every byte on its own (the stepwise form), and in the fast form a loop for the bulk of a member
// (whole codes read at once, strings stored in words, counters lowered eight at a time) that
// leaves every code exactly as the stepwise form does.
#include "decoders/method10.h"

#include <bit>
#include <cstring>

namespace {

Method10Events events;

// ---- Small helpers ------------------------------------------------------------------------------

// width_limit for a width and layout: the entry count at which the width must grow so that every
// entry number (flagged) or every value entry_count + 256 (plain) still fits. Kept to 16 bits.
constexpr unsigned width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>((1u << width) - (flagged ? 0u : 256u));
}

constexpr unsigned low_bits(unsigned n) { return (1u << n) - 1u; }

std::uint64_t swap_bytes(std::uint64_t v) {
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
  return value;
}

void store_le64(std::uint8_t* p, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
  std::memcpy(p, &value, sizeof value);
}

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

// Input bytes that guarantee a whole code (at most 14 bits behind up to 7 used ones) to the fast
// reader, which loads eight at once.
constexpr unsigned WHOLE_CODE_INPUT = 8;

// ---- Dictionary ---------------------------------------------------------------------------------

// The fields that the update after each code changes, besides the arrays.
struct Dictionary {
  unsigned code_width;
  unsigned width_limit;
  bool flagged;
  unsigned entry_count;
  int reference_count;
  unsigned history_position;
  unsigned reclaim_cursor;
};

// Once the dictionary is full: walks on from the cursor lowering every counter it passes, and
// stops at the first entry whose counter was 1, or after one whole round. The slot is the first
// entry met with the smallest counter. (Returned by value, so that the fast loop's cursor can stay
// in a register.)
struct Reclaimed {
  unsigned slot;
  unsigned cursor;  // where the search stopped
};
template <bool Fast>
Reclaimed reclaim_search(std::uint8_t* counters, unsigned cursor);

// The lowest counter of 0 or 1 among eight: the top bit of its byte, or 0 when all are 2 or more.
// With the bit for 1 cleared, such a counter is a zero byte and no byte can borrow from the next,
// so the mark is exact.
M10_INLINE std::uint64_t lowest_small_counter(std::uint64_t counters) {
  const std::uint64_t marks = zero_byte_marks(counters & ~EVERY_BYTE);
  return marks & (0 - marks);
}

// The slot the reclaim search chooses for the new entry, the cursor moved on.
template <bool Fast>
M10_INLINE unsigned reclaim_slot(std::uint8_t* counters, unsigned& cursor) {
  ++events.reclaim_searches;
  if constexpr (Fast) {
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
  }
  const Reclaimed found = reclaim_search<Fast>(counters, cursor);
  cursor = found.cursor;
  return found.slot;
}

// The search in general, from the cursor on.
template <bool Fast>
Reclaimed reclaim_search(std::uint8_t* counters, unsigned cursor) {
  const unsigned start = cursor;
  unsigned s = start;
  unsigned smallest = 257;  // above any counter
  unsigned candidate = 0;
  unsigned visited = 0;
  for (;;) {
    if constexpr (Fast) {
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
    }
    ++visited;
    if (++s > MAX_ENTRIES) s = 1;
    const unsigned counter = counters[s];
    if (counter < smallest) {
      candidate = s;
      smallest = counter;
    }
    counters[s] = static_cast<std::uint8_t>(counter - 1);
    if (counter == 1 || s == start) break;
  }
  return {candidate, s};
}

// How much the caller knows of the dictionary's filling: nothing, below 7935 entries, or full.
enum class Fill { unknown, filling, full };

// After every code but the member's first: the code history, the layout, and the new entry (the
// previous code followed by the first byte of this code's string).
template <bool Fast, Fill F = Fill::unknown>
M10_INLINE void update_after_code(Method10State& st, Dictionary& d, int code, int previous_code,
                                  int first_byte) {
  const unsigned is_reference = code > 0 ? 1u : 0u;
  std::uint8_t& slot_history = st.code_history[d.history_position];
  d.reference_count += static_cast<int>(is_reference) - static_cast<int>(slot_history);
  slot_history = static_cast<std::uint8_t>(is_reference);
  if (++d.history_position == CODE_HISTORY_SIZE) d.history_position = 0;

  const bool want_flagged = d.reference_count < PLAIN_LAYOUT_REFERENCES;
  if (want_flagged != d.flagged) {
    d.flagged = want_flagged;
    d.width_limit = width_limit_for(d.code_width, d.flagged);
    ++(d.flagged ? events.switches_to_flagged : events.switches_to_plain);
  }

  unsigned slot;
  const bool full = F == Fill::unknown ? d.entry_count >= MAX_ENTRIES : F == Fill::full;
  if (!full) {
    slot = ++d.entry_count;
    if (d.entry_count >= d.width_limit) {
      ++d.code_width;
      d.width_limit = width_limit_for(d.code_width, d.flagged);
      ++events.width_increases;
    }
  } else {
    slot = reclaim_slot<Fast>(st.use_counter, d.reclaim_cursor);
  }
  st.entry_prefix[slot] = static_cast<std::int16_t>(previous_code);
  st.entry_suffix[slot] = static_cast<std::uint8_t>(first_byte);
  st.use_counter[slot] = 2;
}

// Walks the chain of a code onto the string stack, marking its entries as used; the string's first
// byte ends up on top. Returns the string's length, or 0 when the chain meets an entry number that
// is not assigned or is longer than the dictionary (damaged data, possibly a loop): the member ends
// there. A positive code above entry_count stands for the byte 0xFF. The fast form also returns the
// last eight bytes pushed in top, the string's first byte lowest.
template <bool Fast>
M10_INLINE unsigned expand_string(Method10State& st, int code, unsigned entry_count,
                                  int& first_byte, std::uint64_t& top) {
  // Entry numbers as unsigned: a literal's negative code lies above every entry number.
  auto s = static_cast<unsigned>(code);
  if (code > static_cast<int>(entry_count)) {
    s = 0;
    ++events.unassigned_codes;
  }
  std::uint8_t* const stack = st.string_stack;
  std::uint8_t* push = stack;
  const StateI16* const prefixes = st.entry_prefix;
  std::uint64_t word = 0;
  // One comparison per entry: s in 1..entry_count goes on, anything else ends the walk.
  while (s - 1 < entry_count) {
    if (push == stack + MAX_ENTRIES) break;  // longer than any string: the chain loops
    st.use_counter[s] = 4;
    const std::uint8_t suffix = st.entry_suffix[s];
    *push++ = suffix;
    if constexpr (Fast) word = (word << 8) | suffix;
    s = static_cast<unsigned>(static_cast<int>(prefixes[s]));
  }
  if (static_cast<int>(s) > 0) {
    ++events.broken_strings;
    return 0;
  }
  first_byte = -1 - static_cast<int>(s);  // the root's byte (0xFF in the low byte for 0)
  const auto root = static_cast<std::uint8_t>(first_byte);
  *push++ = root;
  if constexpr (Fast) top = (word << 8) | root;
  return static_cast<unsigned>(push - stack);
}

// ---- The machine --------------------------------------------------------------------------------

// One call of the decoder, on a naturally aligned working copy of the state's fields. Fast selects
// the fast loop and the shortcuts; without them every field is gathered piece by piece and every
// string byte delivered on its own.
template <bool Fast>
class Machine {
 public:
  Machine(Method10State& state, const std::uint8_t* input, std::uint16_t input_count,
          std::uint8_t* output, std::uint16_t output_count, bool final)
      : st_(state),
        in_start_(input),
        in_(input),
        in_left_(input_count),
        out_start_(output),
        out_(output),
        out_end_(output + output_count),
        final_(final) {
    dict_.code_width = st_.code_width;
    dict_.width_limit = st_.width_limit;
    dict_.flagged = st_.flagged_layout != 0;
    dict_.entry_count = st_.entry_count;
    dict_.reference_count = st_.reference_count;
    dict_.history_position = static_cast<std::uint16_t>(st_.history_position);
    dict_.reclaim_cursor = st_.reclaim_cursor;
    first_byte_ = st_.first_byte;
    previous_code_ = st_.previous_code;
    current_code_ = st_.current_code;
    stack_depth_ = st_.stack_depth;
    marker_pending_ = st_.marker_pending;
    run_remaining_ = st_.run_remaining;
    previous_byte_ = st_.previous_byte & 0xFFu;
    bit_position_ = static_cast<std::uint16_t>(st_.bit_position);
    flag_bit_ = st_.flag_bit;
    bits_wanted_ = static_cast<std::uint16_t>(st_.bits_wanted);
    resume_ = st_.resume_point;
  }

  // Writes the working copy back into the state (before a return of 0).
  void save() const {
    st_.code_width = static_cast<std::uint8_t>(dict_.code_width);
    st_.width_limit = static_cast<std::uint16_t>(dict_.width_limit);
    st_.flagged_layout = dict_.flagged ? 1 : 0;
    st_.entry_count = static_cast<std::uint16_t>(dict_.entry_count);
    st_.reference_count = static_cast<std::int16_t>(dict_.reference_count);
    st_.history_position = static_cast<std::int16_t>(dict_.history_position);
    st_.reclaim_cursor = static_cast<std::uint16_t>(dict_.reclaim_cursor);
    st_.first_byte = static_cast<std::int16_t>(first_byte_);
    st_.previous_code = static_cast<std::int16_t>(previous_code_);
    st_.current_code = static_cast<std::int16_t>(current_code_);
    st_.stack_depth = static_cast<std::uint16_t>(stack_depth_);
    st_.marker_pending = static_cast<std::uint16_t>(marker_pending_);
    st_.run_remaining = static_cast<std::uint16_t>(run_remaining_);
    st_.previous_byte = static_cast<std::uint16_t>(previous_byte_);
    st_.bit_position = static_cast<std::int16_t>(bit_position_);
    st_.flag_bit = static_cast<std::uint16_t>(flag_bit_);
    st_.bits_wanted = static_cast<std::int16_t>(bits_wanted_);
    st_.resume_point = static_cast<std::uint16_t>(resume_);
  }

  std::uint16_t consumed() const { return static_cast<std::uint16_t>(in_ - in_start_); }
  std::uint16_t produced() const { return static_cast<std::uint16_t>(out_ - out_start_); }

  // Runs until the member ends (true) or the window is full or the input used up (false).
  bool run() {
    for (;;) {
      switch (resume_) {
        case RESUME_STRING:
        case RESUME_RUN:
          if (!deliver()) return false;
          finish_code();
          resume_ = RESUME_CODE_BOUNDARY;
          [[fallthrough]];
        case RESUME_CODE_BOUNDARY:
          if constexpr (Fast) {
            if (in_left_ >= WHOLE_CODE_INPUT && out_ != out_end_) {
              const FastStop stop = fast_codes();
              if (stop == FastStop::finished) return true;
              if (stop == FastStop::string) return false;
            }
          }
          if (out_ == out_end_) return in_left_ == 0 && final_;
          [[fallthrough]];
        default:
          if (!read_code_in_pieces()) return final_;  // an incomplete last code is dropped
          break;
      }
      if (current_code_ == 0) {  // end code: whatever follows it is taken as consumed
        ++events.end_codes;
        return true;
      }
      stack_depth_ =
          expand_string<Fast>(st_, current_code_, dict_.entry_count, first_byte_, top_word_);
      if (stack_depth_ == 0) return true;
      top_word_depth_ = stack_depth_;
      resume_ = RESUME_STRING;
    }
  }

 private:
  // How the fast loop stopped: at a code boundary; at the member's end; with the window full inside
  // a string (resume_ says where); with the current code's string left to the careful delivery;
  // with the dictionary just become full.
  enum class FastStop { boundary, finished, string, careful, filled };

  // ---- The fast loop ----

  // Whole codes one after another while the input surely holds the next one and the window has
  // room, in two phases: while the dictionary fills, then with every new entry placed by the
  // reclaim search. The rest of a string the loop could not deliver (the window nearly full) goes
  // through the careful delivery here, outside the loop, which then goes on.
  FastStop fast_codes() {
    for (;;) {
      const FastStop stop =
          dict_.entry_count < MAX_ENTRIES ? fast_phase<false>() : fast_phase<true>();
      if (stop == FastStop::careful) {
        if (!deliver()) return FastStop::string;
        finish_code();
        resume_ = RESUME_CODE_BOUNDARY;
      } else if (stop != FastStop::filled) {
        return stop;
      }
      if (in_left_ < WHOLE_CODE_INPUT || out_ == out_end_) return FastStop::boundary;
    }
  }

  // One phase of the fast loop (Full: the dictionary is full), on local copies of the busiest
  // fields. A string without a marker goes out in words, straight from the walk's register and the
  // stack; one with a marker in it, or after a pending one, goes through the run-length stage byte
  // by byte, runs stored in words. Either needs the window to have room for what it stores and a
  // word more; when it has not, the loop stops and leaves the rest of the string to the careful
  // delivery.
  template <bool Full>
  FastStop fast_phase() {
    Method10State& st = st_;
    const std::uint8_t* in = in_;
    const std::uint8_t* const in_last = in_ + (in_left_ - WHOLE_CODE_INPUT);
    unsigned bit_position = bit_position_;
    std::uint8_t* out = out_;
    std::uint8_t* const out_end = out_end_;
    Dictionary d = dict_;
    int previous = previous_code_;
    int code = current_code_;
    int first = first_byte_;
    unsigned flag = flag_bit_;
    unsigned wanted = bits_wanted_;
    // The run-length stage: previous_byte is the last byte delivered when out is still at
    // previous_byte_at, else the byte before out (every byte stored in words is a plain one).
    unsigned pending = marker_pending_;
    unsigned previous_byte = previous_byte_;
    std::uint8_t* previous_byte_at = out;
    unsigned left = 0;  // bytes of the string not delivered when the loop stops for the careful way
    std::uint32_t codes = 0;
    FastStop stop = FastStop::boundary;

    while (in <= in_last && out != out_end) {
      const std::uint64_t bits = load_le64(in) >> bit_position;
      if (d.flagged) {
        // The flag, then the entry field after a 1 or the literal byte after a 0. The branch is
        // foreseen often enough that the next code's bits need not wait for these.
        flag = static_cast<unsigned>(bits) & 1u;
        if (flag != 0) {
          wanted = d.code_width;
          code = static_cast<int>(static_cast<unsigned>(bits >> 1) & low_bits(wanted));
        } else {
          wanted = 8;
          code = -1 - static_cast<int>(static_cast<unsigned>(bits >> 1) & 0xFFu);
        }
        bit_position += 1 + wanted;
      } else {
        wanted = d.code_width;
        code = static_cast<int>(static_cast<unsigned>(bits) & low_bits(wanted)) - 256;
        bit_position += wanted;
      }
      in += bit_position >> 3;
      bit_position &= 7u;
      ++codes;
      if (code == 0) [[unlikely]] {
        ++events.end_codes;
        stop = FastStop::finished;
        break;
      }

      std::uint64_t top;
      const unsigned depth =
          expand_string<true>(st, code, Full ? MAX_ENTRIES : d.entry_count, first, top);
      if (depth == 0) [[unlikely]] {
        stop = FastStop::finished;
        break;
      }
      left = depth;
      if (pending == 0 && static_cast<std::size_t>(out_end - out) >= depth + 8u) {
        const unsigned done = store_plain_string(out, top, st.string_stack + depth, depth);
        out += done;
        left -= done;
      }
      if (left != 0) [[unlikely]] {
        if (out != previous_byte_at) previous_byte = out[-1];
        // Byte by byte from the first one not delivered, each one taken only when the window has
        // room for what it delivers (and a word more), else left to the careful delivery. (While
        // the dictionary fills, a member's first 7935 codes, the careful delivery does it all.)
        while (Full && left != 0) {
          const unsigned b = st.string_stack[left - 1];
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
        previous_byte_at = out;
        if (left != 0) {
          top_word_ = top;
          top_word_depth_ = depth;
          stop = FastStop::careful;
          break;
        }
      }
      if (previous != 0) {
        update_after_code<true, Full ? Fill::full : Fill::filling>(st, d, code, previous, first);
      }
      previous = code;
      if (!Full && d.entry_count == MAX_ENTRIES) [[unlikely]] {
        stop = FastStop::filled;
        break;
      }
    }

    in_left_ -= static_cast<unsigned>(in - in_);
    in_ = in;
    bit_position_ = bit_position;
    previous_byte_ = out != previous_byte_at ? out[-1] : previous_byte;
    marker_pending_ = pending;
    out_ = out;
    dict_ = d;
    previous_code_ = previous;
    current_code_ = code;
    first_byte_ = first;
    flag_bit_ = flag;
    bits_wanted_ = wanted;
    events.codes += codes;
    events.codes_read_whole += codes;
    stack_depth_ = left;
    resume_ = stop == FastStop::careful ? RESUME_STRING : RESUME_CODE_BOUNDARY;
    return stop;
  }

  // Stores a string that has no marker pending before it in words, from its first byte on, up to
  // its first marker byte; returns the bytes delivered. top holds the string's first eight bytes
  // (first lowest), string_top points just above its first byte on the stack. The window must have
  // room for the string and eight bytes more: the last word may reach past the string's end.
  M10_INLINE static unsigned store_plain_string(std::uint8_t* out, std::uint64_t top,
                                                const std::uint8_t* string_top, unsigned depth) {
    std::uint64_t markers = zero_byte_marks(top ^ MARKER_BYTES);  // bytes past the end are 0
    store_le64(out, top);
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
    return k - 8 + first_marked_byte(markers);
  }

  // ---- Reading a code piece by piece ----

  // Takes n bits of the current input byte; a byte counts as consumed once all 8 are taken.
  void take_bits(unsigned n) {
    bit_position_ += n;
    if (bit_position_ == 8) {
      ++in_;
      --in_left_;
      bit_position_ = 0;
    }
  }

  // Gathers the code from where the previous piece stopped: the flag bit, the field's low bits
  // from the rest of the current byte, a whole byte, the last bits from the low end of the next.
  // Returns false with resume_ naming the piece still awaited when the input runs out.
  bool read_code_in_pieces() {
    for (;;) {
      switch (resume_) {
        case RESUME_FLAG_BIT:
          if (in_left_ == 0) return false;
          flag_bit_ = (*in_ >> bit_position_) & 1u;
          if (flag_bit_ == 0) bits_wanted_ = 8;  // a literal byte follows
          take_bits(1);
          resume_ = RESUME_FIELD_START;
          break;
        case RESUME_FIELD_START: {
          if (in_left_ == 0) return false;
          const unsigned room = 8 - bit_position_;
          const unsigned take = bits_wanted_ < room ? bits_wanted_ : room;
          current_code_ = static_cast<int>((*in_ >> bit_position_) & low_bits(take));
          const unsigned still = bits_wanted_ - take;
          take_bits(take);
          if (still == 0) return form_code();
          bits_wanted_ = take;    // from now on: bits gathered
          bit_position_ = still;  // from now on: bits still wanted
          resume_ = still >= 8 ? RESUME_WHOLE_BYTE : RESUME_LAST_BITS;
          break;
        }
        case RESUME_WHOLE_BYTE:
          if (in_left_ == 0) return false;
          current_code_ |= static_cast<int>(*in_) << bits_wanted_;
          bits_wanted_ += 8;
          bit_position_ -= 8;
          ++in_;
          --in_left_;
          if (bit_position_ == 0) return form_code();  // the field ended with that byte
          resume_ = bit_position_ >= 8 ? RESUME_WHOLE_BYTE : RESUME_LAST_BITS;
          break;
        case RESUME_LAST_BITS:
          if (in_left_ == 0) return false;
          current_code_ |= static_cast<int>(*in_ & low_bits(bit_position_)) << bits_wanted_;
          bits_wanted_ += bit_position_;
          // bit_position_ is again the bits taken from the current byte, which stays unconsumed
          return form_code();
        default:  // RESUME_CODE_BOUNDARY: a new code
          bits_wanted_ = dict_.code_width;
          resume_ = dict_.flagged ? RESUME_FLAG_BIT : RESUME_FIELD_START;
          break;
      }
    }
  }

  // Turns the gathered field into a code.
  bool form_code() {
    if (dict_.flagged) {
      if (flag_bit_ == 0) current_code_ = -1 - current_code_;
    } else {
      current_code_ -= 256;  // values 0..255 are literals 255..0, 256 the end code
    }
    ++events.codes;
    return true;
  }

  // ---- Delivering a string ----

  // Delivers the rest of the current string (and of a run in progress) through the run-length
  // stage. Returns false with resume_ set when the window fills first.
  bool deliver() {
    if (resume_ == RESUME_RUN && !deliver_run()) return false;
    const std::uint8_t* const stack = st_.string_stack;
    while (stack_depth_ > 0) {
      if constexpr (Fast) {
        if (marker_pending_ == 0 && copy_plain_bytes() > 0) continue;
      }
      if (out_ == out_end_) {
        resume_ = RESUME_STRING;
        return false;
      }
      const unsigned b = stack[--stack_depth_];
      if (marker_pending_ != 0) {  // b is the count byte
        if (b == 0) {
          *out_++ = RUN_MARKER;
          marker_pending_ = 0;
        } else {
          run_remaining_ = b - 1;
          if (!deliver_run()) return false;
        }
      } else if (b == RUN_MARKER) {
        marker_pending_ = 1;
      } else {
        *out_++ = static_cast<std::uint8_t>(b);
        previous_byte_ = b;
      }
    }
    return true;
  }

  // Delivers the copies of previous_byte still owed for the current run.
  bool deliver_run() {
    const auto room = static_cast<unsigned>(out_end_ - out_);
    const unsigned n = run_remaining_ < room ? run_remaining_ : room;
    std::memset(out_, static_cast<int>(previous_byte_), n);
    out_ += n;
    run_remaining_ -= n;
    if (run_remaining_ > 0) {
      resume_ = RESUME_RUN;
      return false;
    }
    marker_pending_ = 0;
    return true;
  }

  // Copies stacked bytes to the output as long as they are not markers and the window has room,
  // eight at a time. Where the window has room to spare, a word is stored whole even when fewer of
  // its bytes belong to the string: the rest is rewritten later or lies beyond the bytes produced.
  // Returns the number of bytes delivered.
  unsigned copy_plain_bytes() {
    const auto room = static_cast<unsigned>(out_end_ - out_);
    const unsigned n = stack_depth_ < room ? stack_depth_ : room;
    // Words are read downward from the top of the stack; the lowest may start up to 7 bytes below
    // the stack, inside the state's own fields.
    const std::uint8_t* const top = reinterpret_cast<const std::uint8_t*>(&st_) +
                                    offsetof(Method10State, string_stack) + stack_depth_;
    unsigned k = 0;
    while (k < n && (n - k >= 8 || room - k >= 8)) {
      // The next bytes, the next one lowest: from the walk's register while the string is whole
      // (its bytes were stored just now, one at a time), else from the stack.
      const std::uint64_t word = k == 0 && stack_depth_ == top_word_depth_
                                     ? top_word_
                                     : swap_bytes(load_le64(top - k - 8));
      const unsigned valid = n - k < 8 ? n - k : 8;
      const std::uint64_t markers = zero_byte_marks(word ^ MARKER_BYTES) & low_bytes(valid);
      store_le64(out_ + k, word);
      if (markers != 0) {
        k += first_marked_byte(markers);
        break;
      }
      k += valid;
    }
    if (k < n && n - k < 8 && room - k < 8) {  // the last bytes of a nearly full window
      while (k < n && top[-1 - static_cast<int>(k)] != RUN_MARKER) {
        out_[k] = top[-1 - static_cast<int>(k)];
        ++k;
      }
    }
    if (k > 0) {
      out_ += k;
      stack_depth_ -= k;
      previous_byte_ = out_[-1];
    }
    return k;
  }

  void finish_code() {
    if (previous_code_ != 0) {
      update_after_code<Fast>(st_, dict_, current_code_, previous_code_, first_byte_);
    }
    previous_code_ = current_code_;
  }

  Method10State& st_;
  const std::uint8_t* const in_start_;
  const std::uint8_t* in_;
  unsigned in_left_;
  std::uint8_t* const out_start_;
  std::uint8_t* out_;
  std::uint8_t* const out_end_;
  const bool final_;

  // Working copy of the state's fields.
  Dictionary dict_;
  int first_byte_;
  int previous_code_;
  int current_code_;
  unsigned stack_depth_;
  unsigned marker_pending_;
  unsigned run_remaining_;
  unsigned previous_byte_;
  unsigned bit_position_;
  unsigned flag_bit_;
  unsigned bits_wanted_;
  unsigned resume_;

  // The first eight bytes of the string just expanded, first byte lowest, valid while
  // stack_depth_ is top_word_depth_ (fast form only).
  std::uint64_t top_word_ = 0;
  unsigned top_word_depth_ = 0;
};

template <bool Fast>
bool decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
            std::uint16_t& output_count, void* state, std::uint16_t final) {
  Machine<Fast> machine(*static_cast<Method10State*>(state), input, input_count, output,
                        output_count, (final & 0xFFu) != 0);
  const bool finished = machine.run();
  output_count = machine.produced();
  if (!finished) {  // a finished member reports all its input consumed and keeps no state
    input_count = machine.consumed();
    machine.save();
  }
  return finished;
}

}  // namespace

std::uint16_t method10_work_size() { return WORK_AREA_SIZE; }

void method10_init(void* state) {
  auto& st = *static_cast<Method10State*>(state);
  // Every field before the string stack starts at 0 (a run before any delivered byte repeats
  // 0x00; the member starts at a code boundary), but for these.
  std::memset(&st, 0, offsetof(Method10State, string_stack));
  static_assert(RESUME_CODE_BOUNDARY == 0);
  st.code_width = 1;
  st.width_limit = 2;
  st.flagged_layout = 1;
  st.reclaim_cursor = 1;
  std::memset(st.code_history, 0, sizeof st.code_history);
}

bool method10_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                     std::uint16_t& output_count, void* state, std::uint16_t final) {
  return decode<true>(input, input_count, output, output_count, state, final);
}

bool method10_decode_stepwise(const std::uint8_t* input, std::uint16_t& input_count,
                              std::uint8_t* output, std::uint16_t& output_count, void* state,
                              std::uint16_t final) {
  return decode<false>(input, input_count, output, output_count, state, final);
}

const Method10Events& method10_events() { return events; }

void method10_reset_events() { events = Method10Events{}; }
