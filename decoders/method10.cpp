// Method 10 decoder, the plain form: a resumable state machine that gathers every field piece by
// piece and delivers every string byte on its own. It is the reference for the fast form
// (method10_fast.cpp), which runs it near the ends of its input and window.
#include <cstring>

#include "decoders/method10_call.h"

namespace {

constexpr unsigned low_bits(unsigned n) { return (1u << n) - 1u; }

// ---- Reading a code piece by piece --------------------------------------------------------------

// Takes n bits of the current input byte; a byte counts as consumed once all 8 are taken.
void take_bits(Method10Call& c, unsigned n) {
  c.bit_position += n;
  if (c.bit_position == 8) {
    ++c.in;
    --c.in_left;
    c.bit_position = 0;
  }
}

// Turns the gathered field into a code.
bool form_code(Method10Call& c) {
  if (c.dict.flagged) {
    if (c.flag_bit == 0) c.current_code = -1 - c.current_code;
  } else {
    c.current_code -= 256;  // values 0..255 are literals 255..0, 256 the end code
  }
  return true;
}

// Gathers the code from where the previous piece stopped: the flag bit, the field's low bits from
// the rest of the current byte, a whole byte, the last bits from the low end of the next. Returns
// false with resume naming the piece still awaited when the input runs out.
bool read_code_in_pieces(Method10Call& c) {
  for (;;) {
    switch (c.resume) {
      case RESUME_FLAG_BIT:
        if (c.in_left == 0) return false;
        c.flag_bit = (*c.in >> c.bit_position) & 1u;
        if (c.flag_bit == 0) c.bits_wanted = 8;  // a literal byte follows
        take_bits(c, 1);
        c.resume = RESUME_FIELD_START;
        break;
      case RESUME_FIELD_START: {
        if (c.in_left == 0) return false;
        const unsigned room = 8 - c.bit_position;
        const unsigned take = c.bits_wanted < room ? c.bits_wanted : room;
        c.current_code = static_cast<int>((*c.in >> c.bit_position) & low_bits(take));
        const unsigned still = c.bits_wanted - take;
        take_bits(c, take);
        if (still == 0) return form_code(c);
        c.bits_wanted = take;    // from now on: bits gathered
        c.bit_position = still;  // from now on: bits still wanted
        c.resume = still >= 8 ? RESUME_WHOLE_BYTE : RESUME_LAST_BITS;
        break;
      }
      case RESUME_WHOLE_BYTE:
        if (c.in_left == 0) return false;
        c.current_code |= static_cast<int>(*c.in) << c.bits_wanted;
        c.bits_wanted += 8;
        c.bit_position -= 8;
        ++c.in;
        --c.in_left;
        if (c.bit_position == 0) return form_code(c);  // the field ended with that byte
        c.resume = c.bit_position >= 8 ? RESUME_WHOLE_BYTE : RESUME_LAST_BITS;
        break;
      case RESUME_LAST_BITS:
        if (c.in_left == 0) return false;
        c.current_code |= static_cast<int>(*c.in & low_bits(c.bit_position)) << c.bits_wanted;
        c.bits_wanted += c.bit_position;
        // bit_position is again the bits taken from the current byte, which stays unconsumed
        return form_code(c);
      default:  // RESUME_CODE_BOUNDARY: a new code
        c.bits_wanted = c.dict.code_width;
        c.resume = c.dict.flagged ? RESUME_FLAG_BIT : RESUME_FIELD_START;
        break;
    }
  }
}

// ---- Expanding a code ---------------------------------------------------------------------------

// Walks the chain of a code onto the string stack, marking its entries as used; the string's first
// byte ends up on top. Returns the string's length, or 0 when the chain meets an entry number that
// is not assigned or is longer than the dictionary (damaged data, possibly a loop): the member ends
// there. A positive code above entry_count stands for the byte 0xFF.
unsigned expand_string(Method10State& st, int code, unsigned entry_count, int& first_byte) {
  // Entry numbers as unsigned: a literal's negative code lies above every entry number.
  auto s = static_cast<unsigned>(code);
  if (code > static_cast<int>(entry_count)) s = 0;
  unsigned depth = 0;
  // One comparison per entry: s in 1..entry_count goes on, anything else ends the walk.
  while (s - 1 < entry_count) {
    if (depth == MAX_ENTRIES) break;  // longer than any string: the chain loops
    st.use_counter[s] = 4;
    st.string_stack[depth++] = st.entry_suffix[s];
    s = static_cast<unsigned>(static_cast<int>(st.entry_prefix[s]));
  }
  if (static_cast<int>(s) > 0) return 0;
  first_byte = -1 - static_cast<int>(s);  // the root's byte (0xFF in the low byte for 0)
  st.string_stack[depth++] = static_cast<std::uint8_t>(first_byte);
  return depth;
}

// ---- Delivering a string ------------------------------------------------------------------------

// Delivers the copies of previous_byte still owed for the current run.
bool deliver_run(Method10Call& c) {
  const auto room = static_cast<unsigned>(c.out_end - c.out);
  const unsigned n = c.run_remaining < room ? c.run_remaining : room;
  std::memset(c.out, static_cast<int>(c.previous_byte), n);
  c.out += n;
  c.run_remaining -= n;
  if (c.run_remaining > 0) {
    c.resume = RESUME_RUN;
    return false;
  }
  c.marker_pending = 0;
  return true;
}

// Delivers the rest of the current string (and of a run in progress) through the run-length
// stage. Returns false with resume set when the window fills first.
bool deliver(Method10Call& c) {
  if (c.resume == RESUME_RUN && !deliver_run(c)) return false;
  const std::uint8_t* const stack = c.st.string_stack;
  while (c.stack_depth > 0) {
    if (c.out == c.out_end) {
      c.resume = RESUME_STRING;
      return false;
    }
    const unsigned b = stack[--c.stack_depth];
    if (c.marker_pending != 0) {  // b is the count byte
      if (b == 0) {
        *c.out++ = RUN_MARKER;
        c.marker_pending = 0;
      } else {
        c.run_remaining = b - 1;
        if (!deliver_run(c)) return false;
      }
    } else if (b == RUN_MARKER) {
      c.marker_pending = 1;
    } else {
      *c.out++ = static_cast<std::uint8_t>(b);
      c.previous_byte = b;
    }
  }
  return true;
}

void finish_code(Method10Call& c) {
  if (c.previous_code != 0) {
    update_after_code(c.st, c.dict, c.current_code, c.previous_code, c.first_byte,
                      method10_reclaim_slot);
  }
  c.previous_code = c.current_code;
}

bool is_finished(Method10Stop stop) { return stop == Method10Stop::finished; }

}  // namespace

// ---- The machine --------------------------------------------------------------------------------

Method10Call::Method10Call(Method10State& state, const std::uint8_t* input,
                           std::uint16_t input_count, std::uint8_t* output,
                           std::uint16_t output_count, bool final_input)
    : st(state),
      in_start(input),
      in(input),
      in_left(input_count),
      out_start(output),
      out(output),
      out_end(output + output_count),
      final(final_input) {
  dict.code_width = st.code_width;
  dict.width_limit = st.width_limit;
  dict.flagged = st.flagged_layout != 0;
  dict.entry_count = st.entry_count;
  dict.reference_count = st.reference_count;
  dict.history_position = static_cast<std::uint16_t>(st.history_position);
  dict.reclaim_cursor = st.reclaim_cursor;
  first_byte = st.first_byte;
  previous_code = st.previous_code;
  current_code = st.current_code;
  stack_depth = st.stack_depth;
  marker_pending = st.marker_pending;
  run_remaining = st.run_remaining;
  previous_byte = st.previous_byte & 0xFFu;
  bit_position = static_cast<std::uint16_t>(st.bit_position);
  flag_bit = st.flag_bit;
  bits_wanted = static_cast<std::uint16_t>(st.bits_wanted);
  resume = st.resume_point;
}

void Method10Call::save() const {
  st.code_width = static_cast<std::uint8_t>(dict.code_width);
  st.width_limit = static_cast<std::uint16_t>(dict.width_limit);
  st.flagged_layout = dict.flagged ? 1 : 0;
  st.entry_count = static_cast<std::uint16_t>(dict.entry_count);
  st.reference_count = static_cast<std::int16_t>(dict.reference_count);
  st.history_position = static_cast<std::int16_t>(dict.history_position);
  st.reclaim_cursor = static_cast<std::uint16_t>(dict.reclaim_cursor);
  st.first_byte = static_cast<std::int16_t>(first_byte);
  st.previous_code = static_cast<std::int16_t>(previous_code);
  st.current_code = static_cast<std::int16_t>(current_code);
  st.stack_depth = static_cast<std::uint16_t>(stack_depth);
  st.marker_pending = static_cast<std::uint16_t>(marker_pending);
  st.run_remaining = static_cast<std::uint16_t>(run_remaining);
  st.previous_byte = static_cast<std::uint16_t>(previous_byte);
  st.bit_position = static_cast<std::int16_t>(bit_position);
  st.flag_bit = static_cast<std::uint16_t>(flag_bit);
  st.bits_wanted = static_cast<std::int16_t>(bits_wanted);
  st.resume_point = static_cast<std::uint16_t>(resume);
}

Method10Stop method10_run(Method10Call& c, bool fast_loop_allowed) {
  for (;;) {
    switch (c.resume) {
      case RESUME_STRING:
      case RESUME_RUN:
        if (!deliver(c)) return Method10Stop::waiting;
        finish_code(c);
        c.resume = RESUME_CODE_BOUNDARY;
        [[fallthrough]];
      case RESUME_CODE_BOUNDARY:
        if (fast_loop_allowed && fast_loop_worthwhile(c)) return Method10Stop::fast_loop;
        if (c.out == c.out_end) {
          return c.in_left == 0 && c.final ? Method10Stop::finished : Method10Stop::waiting;
        }
        [[fallthrough]];
      default:
        if (!read_code_in_pieces(c)) {  // an incomplete last code is dropped
          return c.final ? Method10Stop::finished : Method10Stop::waiting;
        }
        break;
    }
    // The end code: whatever follows it is taken as consumed.
    if (c.current_code == 0) return Method10Stop::finished;
    c.stack_depth = expand_string(c.st, c.current_code, c.dict.entry_count, c.first_byte);
    if (c.stack_depth == 0) return Method10Stop::finished;
    c.resume = RESUME_STRING;
  }
}

bool method10_finish_string(Method10Call& c) {
  if (!deliver(c)) return false;
  finish_code(c);
  c.resume = RESUME_CODE_BOUNDARY;
  return true;
}

bool method10_end_call(const Method10Call& c, bool finished, std::uint16_t& input_count,
                       std::uint16_t& output_count) {
  output_count = c.produced();
  if (!finished) {  // a finished member reports all its input consumed and keeps no state
    input_count = c.consumed();
    c.save();
  }
  return finished;
}

unsigned method10_reclaim_slot(std::uint8_t* counters, unsigned& cursor) {
  const unsigned start = cursor;
  unsigned s = start;
  unsigned smallest = 257;  // above any counter
  unsigned candidate = 0;
  do {
    if (++s > MAX_ENTRIES) s = 1;
  } while (!reclaim_step(counters, s, start, smallest, candidate));
  cursor = s;
  return candidate;
}

// ---- Calls --------------------------------------------------------------------------------------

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

bool method10_decode_plain(const std::uint8_t* input, std::uint16_t& input_count,
                           std::uint8_t* output, std::uint16_t& output_count, void* state,
                           std::uint16_t final) {
  Method10Call call(*static_cast<Method10State*>(state), input, input_count, output, output_count,
                    (final & 0xFFu) != 0);
  const bool finished = is_finished(method10_run(call, false));
  return method10_end_call(call, finished, input_count, output_count);
}
