// Method 10 decoder: a resumable state machine that gathers every field piece by piece and delivers
// every byte on its own (the stepwise form), and in the fast form a loop for the bulk of a member
// (whole codes read at once, short strings stored in one go, counters lowered eight at a time)
// that leaves every code exactly as the stepwise form does.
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
// entry met with the smallest counter.
template <bool Fast>
unsigned reclaim_search(std::uint8_t* counters, unsigned& cursor);

template <bool Fast>
M10_INLINE unsigned reclaim_slot(std::uint8_t* counters, unsigned& cursor) {
  ++events.reclaim_searches;
  if constexpr (Fast) {
    const unsigned start = cursor;
    // The usual search: a counter of 1 among the eight after the cursor, all before it 2 or more.
    // It is the slot; the counters up to it are lowered together.
    if (start + 8 <= MAX_ENTRIES) {
      const std::uint64_t word = load_le64(counters + start + 1);
      const std::uint64_t low = zero_byte_marks(word & ~EVERY_BYTE);  // counters of 0 or 1
      if (low != 0) {
        const auto mark = static_cast<unsigned>(std::countr_zero(low));  // top bit of its byte
        if ((word >> (mark - 7)) & 1u) {                                 // a 1, not a 0
          store_le64(counters + start + 1, word - (EVERY_BYTE & (~0ull >> (63 - mark))));
          cursor = start + 1 + mark / 8;
          return cursor;
        }
      }
    }
  }
  return reclaim_search<Fast>(counters, cursor);
}

// The search in general, from the cursor on.
template <bool Fast>
unsigned reclaim_search(std::uint8_t* counters, unsigned& cursor) {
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
  cursor = s;
  return candidate;
}

// After every code but the member's first: the code history, the layout, and the new entry (the
// previous code followed by the first byte of this code's string).
template <bool Fast>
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
  if (d.entry_count < MAX_ENTRIES) {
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
  int s = code;
  if (s > static_cast<int>(entry_count)) {
    s = 0;
    ++events.unassigned_codes;
  }
  unsigned depth = 0;
  std::uint8_t* const stack = st.string_stack;
  std::uint64_t word = 0;
  // One comparison per entry: s in 1..entry_count goes on, anything else ends the walk.
  while (static_cast<unsigned>(s - 1) < entry_count) {
    if (depth == MAX_ENTRIES) break;  // longer than any string: the chain loops
    st.use_counter[s] = 4;
    const std::uint8_t suffix = st.entry_suffix[s];
    stack[depth++] = suffix;
    if constexpr (Fast) word = (word << 8) | suffix;
    s = st.entry_prefix[s];
  }
  if (s > 0) {
    ++events.broken_strings;
    return 0;
  }
  first_byte = -1 - s;  // the root literal's byte (0xFF in the low byte for an unassigned code)
  const auto root = static_cast<std::uint8_t>(first_byte);
  stack[depth++] = root;
  if constexpr (Fast) top = (word << 8) | root;
  return depth;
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
              switch (fast_codes()) {
                case FastStop::finished:
                  return true;
                case FastStop::string:
                  return false;
                case FastStop::boundary:
                  break;
              }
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
  enum class FastStop { boundary, finished, string };

  // ---- The fast loop ----

  // Whole codes one after another while the input surely holds the next one and the window has
  // room, on local copies of the busiest fields. Strings of up to eight plain bytes go out in one
  // store; any other string goes through the careful delivery. Returns at a code boundary, at the
  // member's end, or when the window filled inside a string (resume_ then says where).
  FastStop fast_codes() {
    const std::uint8_t* in = in_;
    unsigned left = in_left_;
    unsigned bit_position = bit_position_;
    std::uint8_t* out = out_;
    std::uint8_t* const out_end = out_end_;
    Dictionary d = dict_;
    int previous = previous_code_;
    int code = current_code_;
    int first = first_byte_;
    unsigned flag = flag_bit_;
    unsigned wanted = bits_wanted_;
    unsigned previous_byte = previous_byte_;
    unsigned pending = marker_pending_;
    unsigned depth = stack_depth_;
    std::uint32_t codes = 0;
    FastStop stop = FastStop::boundary;
    const auto write_back = [&] {
      in_ = in;
      in_left_ = left;
      bit_position_ = bit_position;
      out_ = out;
      dict_ = d;
      previous_code_ = previous;
      current_code_ = code;
      first_byte_ = first;
      flag_bit_ = flag;
      bits_wanted_ = wanted;
      previous_byte_ = previous_byte;
      marker_pending_ = pending;
      stack_depth_ = depth;
      events.codes += codes;
      events.codes_read_whole += codes;
      codes = 0;
    };

    while (left >= WHOLE_CODE_INPUT && out != out_end) {
      const std::uint64_t bits = load_le64(in) >> bit_position;
      unsigned used;
      if (d.flagged) {
        flag = static_cast<unsigned>(bits & 1u);
        wanted = flag != 0 ? d.code_width : 8;
        const int value = static_cast<int>((bits >> 1) & low_bits(wanted));
        code = flag != 0 ? value : -1 - value;
        used = 1 + wanted;
      } else {
        wanted = d.code_width;
        code = static_cast<int>(bits & low_bits(wanted)) - 256;
        used = wanted;
      }
      bit_position += used;
      in += bit_position >> 3;
      left -= bit_position >> 3;
      bit_position &= 7u;
      ++codes;
      if (code == 0) {
        ++events.end_codes;
        stop = FastStop::finished;
        break;
      }

      std::uint64_t top;
      depth = expand_string<true>(st_, code, d.entry_count, first, top);
      if (depth == 0) {
        stop = FastStop::finished;
        break;
      }
      if (depth <= 8 && pending == 0 && out_end - out >= 8 &&
          (zero_byte_marks(top ^ MARKER_BYTES) & low_bytes(depth)) == 0) {
        store_le64(out, top);  // bytes past the string's end lie in the window and are rewritten
        out += depth;
        previous_byte = static_cast<unsigned>(top >> (8 * (depth - 1))) & 0xFFu;
        depth = 0;
      } else {
        top_word_ = top;
        top_word_depth_ = depth;
        write_back();
        resume_ = RESUME_STRING;
        if (!deliver()) return FastStop::string;
        out = out_;
        previous_byte = previous_byte_;
        pending = marker_pending_;
        depth = 0;
      }
      if (previous != 0) update_after_code<true>(st_, d, code, previous, first);
      previous = code;
    }
    write_back();
    resume_ = RESUME_CODE_BOUNDARY;
    return stop;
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
  st.code_width = 1;
  st.width_limit = 2;
  st.flagged_layout = 1;
  st.entry_count = 0;
  st.first_byte = 0;
  st.previous_code = 0;
  st.current_code = 0;
  st.reclaim_cursor = 1;
  st.stack_depth = 0;
  st.reference_count = 0;
  st.history_position = 0;
  st.marker_pending = 0;
  st.run_remaining = 0;
  st.previous_byte = 0;  // a run before any delivered byte repeats 0x00
  st.bit_position = 0;
  st.flag_bit = 0;
  st.bits_wanted = 0;
  st.resume_point = RESUME_CODE_BOUNDARY;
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
