// Method 10 decoder: one resumable state machine over a naturally aligned working copy of the
// state's fields, with two shortcuts in its fast form (a code read in one piece when plenty of
// input is at hand, plain string bytes copied out in blocks) that end every code exactly as the
// stepwise form does.
#include "decoders/method10.h"

#include <bit>
#include <cstring>

namespace {

Method10Events events;

// width_limit for a width and layout: the entry count at which the width must grow so that every
// entry number (flagged) or every value entry_count + 256 (plain) still fits. Kept to 16 bits.
constexpr unsigned width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>((1u << width) - (flagged ? 0u : 256u));
}

constexpr unsigned low_bits(unsigned n) { return (1u << n) - 1u; }

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
    value = swapped;
  }
  return value;
}

// The eight bytes of a word in the opposite memory order.
std::uint64_t reverse_bytes(std::uint64_t v) {
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
}

// True when one of the eight bytes of v is the run marker.
bool has_marker_byte(std::uint64_t v) {
  const std::uint64_t x = v ^ 0x9090909090909090ull;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Input bytes that guarantee a whole code (at most 14 bits behind up to 7 used ones) for the fast
// reader, which loads eight at once.
constexpr unsigned WHOLE_CODE_INPUT = 8;

// One call of the decoder. Fast selects the shortcuts; without them every field is gathered piece
// by piece and every byte delivered on its own.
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
    code_width_ = st_.code_width;
    width_limit_ = st_.width_limit;
    flagged_ = st_.flagged_layout != 0;
    entry_count_ = st_.entry_count;
    first_byte_ = st_.first_byte;
    previous_code_ = st_.previous_code;
    current_code_ = st_.current_code;
    reclaim_cursor_ = st_.reclaim_cursor;
    stack_depth_ = st_.stack_depth;
    reference_count_ = st_.reference_count;
    history_position_ = st_.history_position;
    marker_pending_ = st_.marker_pending;
    run_remaining_ = st_.run_remaining;
    previous_byte_ = st_.previous_byte & 0xFFu;
    bit_position_ = static_cast<unsigned>(st_.bit_position);
    flag_bit_ = st_.flag_bit;
    bits_wanted_ = static_cast<unsigned>(st_.bits_wanted);
    resume_ = st_.resume_point;
  }

  // Writes the working copy back into the state (before a return of 0).
  void save() const {
    st_.code_width = static_cast<std::uint8_t>(code_width_);
    st_.width_limit = static_cast<std::uint16_t>(width_limit_);
    st_.flagged_layout = flagged_ ? 1 : 0;
    st_.entry_count = static_cast<std::uint16_t>(entry_count_);
    st_.first_byte = static_cast<std::int16_t>(first_byte_);
    st_.previous_code = static_cast<std::int16_t>(previous_code_);
    st_.current_code = static_cast<std::int16_t>(current_code_);
    st_.reclaim_cursor = static_cast<std::uint16_t>(reclaim_cursor_);
    st_.stack_depth = static_cast<std::uint16_t>(stack_depth_);
    st_.reference_count = static_cast<std::int16_t>(reference_count_);
    st_.history_position = static_cast<std::int16_t>(history_position_);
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
          if (out_ == out_end_) return in_left_ == 0 && final_;
          if constexpr (Fast) {
            if (in_left_ >= WHOLE_CODE_INPUT) {
              read_whole_code();
              break;
            }
          }
          [[fallthrough]];
        default:
          if (!read_code_in_pieces()) return final_;  // an incomplete last code is dropped
          break;
      }
      if (current_code_ == 0) {  // end code: whatever follows it is taken as consumed
        ++events.end_codes;
        return true;
      }
      if (!expand()) return true;
      resume_ = RESUME_STRING;
    }
  }

 private:
  // ---- Reading a code ----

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
          bits_wanted_ = code_width_;
          resume_ = flagged_ ? RESUME_FLAG_BIT : RESUME_FIELD_START;
          break;
      }
    }
  }

  // Turns the gathered field into a code.
  bool form_code() {
    if (flagged_) {
      if (flag_bit_ == 0) current_code_ = -1 - current_code_;
    } else {
      current_code_ -= 256;  // values 0..255 are literals 255..0, 256 the end code
    }
    ++events.codes;
    return true;
  }

  // The whole code at once from the next eight input bytes; leaves the fields as gathering the
  // code piece by piece would.
  void read_whole_code() {
    const std::uint64_t bits = load_le64(in_) >> bit_position_;
    unsigned used;
    if (flagged_) {
      flag_bit_ = static_cast<unsigned>(bits & 1u);
      bits_wanted_ = flag_bit_ != 0 ? code_width_ : 8;
      const int value = static_cast<int>((bits >> 1) & low_bits(bits_wanted_));
      current_code_ = flag_bit_ != 0 ? value : -1 - value;
      used = 1 + bits_wanted_;
    } else {
      bits_wanted_ = code_width_;
      current_code_ = static_cast<int>(bits & low_bits(code_width_)) - 256;
      used = code_width_;
    }
    bit_position_ += used;
    in_ += bit_position_ >> 3;
    in_left_ -= bit_position_ >> 3;
    bit_position_ &= 7u;
    ++events.codes;
    ++events.codes_read_whole;
  }

  // ---- Expanding and delivering ----

  // Walks the chain of the current code onto the string stack, marking its entries as used.
  // Returns false when the chain meets an entry number that is not assigned or is longer than the
  // dictionary (damaged data, possibly a loop): the member ends there.
  bool expand() {
    int s = current_code_;
    if (s > static_cast<int>(entry_count_)) {  // no such entry yet: stands for the byte 0xFF
      s = 0;
      ++events.unassigned_codes;
    }
    unsigned depth = 0;
    std::uint8_t* const stack = st_.string_stack;
    while (s > 0) {
      if (s > static_cast<int>(entry_count_) || depth == MAX_ENTRIES) {
        ++events.broken_strings;
        return false;
      }
      st_.use_counter[s] = 4;
      stack[depth++] = st_.entry_suffix[s];
      s = st_.entry_prefix[s];
    }
    first_byte_ = -1 - s;  // the root literal's byte (0xFF in the low byte for an unassigned code)
    stack[depth++] = static_cast<std::uint8_t>(first_byte_);
    stack_depth_ = depth;
    return true;
  }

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
  // eight at a time where possible. Returns the number copied.
  unsigned copy_plain_bytes() {
    const auto room = static_cast<unsigned>(out_end_ - out_);
    const unsigned n = stack_depth_ < room ? stack_depth_ : room;
    const std::uint8_t* const top = st_.string_stack + stack_depth_;  // first byte at top[-1]
    unsigned k = 0;
    while (k + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, top - k - 8, sizeof word);
      if (has_marker_byte(word)) break;
      word = reverse_bytes(word);
      std::memcpy(out_ + k, &word, sizeof word);
      k += 8;
    }
    while (k < n && top[-1 - static_cast<int>(k)] != RUN_MARKER) {
      out_[k] = top[-1 - static_cast<int>(k)];
      ++k;
    }
    if (k > 0) {
      out_ += k;
      stack_depth_ -= k;
      previous_byte_ = out_[-1];
    }
    return k;
  }

  // ---- After each code ----

  void finish_code() {
    if (previous_code_ != 0) update_after_code();
    previous_code_ = current_code_;
  }

  // History, layout and the new entry: the previous code followed by this string's first byte.
  void update_after_code() {
    const unsigned is_reference = current_code_ > 0 ? 1u : 0u;
    std::uint8_t& slot_history = st_.code_history[history_position_];
    reference_count_ += static_cast<int>(is_reference) - static_cast<int>(slot_history);
    slot_history = static_cast<std::uint8_t>(is_reference);
    if (++history_position_ == CODE_HISTORY_SIZE) history_position_ = 0;

    const bool want_flagged = reference_count_ < PLAIN_LAYOUT_REFERENCES;
    if (want_flagged != flagged_) {
      flagged_ = want_flagged;
      width_limit_ = width_limit_for(code_width_, flagged_);
      ++(flagged_ ? events.switches_to_flagged : events.switches_to_plain);
    }

    unsigned slot;
    if (entry_count_ < MAX_ENTRIES) {
      slot = ++entry_count_;
      if (entry_count_ >= width_limit_) {
        ++code_width_;
        width_limit_ = width_limit_for(code_width_, flagged_);
        ++events.width_increases;
      }
    } else {
      slot = reclaim_slot();
    }
    st_.entry_prefix[slot] = static_cast<std::int16_t>(previous_code_);
    st_.entry_suffix[slot] = static_cast<std::uint8_t>(first_byte_);
    st_.use_counter[slot] = 2;
  }

  // Once the dictionary is full: walks on from the cursor lowering every counter it passes, and
  // stops at the first entry whose counter was 1, or after one whole round. The slot is the first
  // entry met with the smallest counter.
  unsigned reclaim_slot() {
    ++events.reclaim_searches;
    std::uint8_t* const counters = st_.use_counter;
    const unsigned start = reclaim_cursor_;
    unsigned s = start;
    unsigned smallest = 257;  // above any counter
    unsigned candidate = 0;
    for (;;) {
      if (++s > MAX_ENTRIES) s = 1;
      const unsigned counter = counters[s];
      if (counter < smallest) {
        candidate = s;
        smallest = counter;
      }
      counters[s] = static_cast<std::uint8_t>(counter - 1);
      if (counter == 1 || s == start) break;
    }
    reclaim_cursor_ = s;
    return candidate;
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
  unsigned code_width_;
  unsigned width_limit_;
  bool flagged_;
  unsigned entry_count_;
  int first_byte_;
  int previous_code_;
  int current_code_;
  unsigned reclaim_cursor_;
  unsigned stack_depth_;
  int reference_count_;
  unsigned history_position_;
  unsigned marker_pending_;
  unsigned run_remaining_;
  unsigned previous_byte_;
  unsigned bit_position_;
  unsigned flag_bit_;
  unsigned bits_wanted_;
  unsigned resume_;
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
