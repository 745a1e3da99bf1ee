// One call of the method 10 decoder as its two parts see it, the plain machine (method10.cpp) and
// the fast loop (method10_fast.cpp): the caller's input and window, a naturally aligned working
// copy of the state's fields, and the dictionary update that both make after every code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/method10.h"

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

struct Method10Call {
  // Takes the working copy of the state's fields.
  Method10Call(Method10State& state, const std::uint8_t* input, std::uint16_t input_count,
               std::uint8_t* output, std::uint16_t output_count, bool final);
  // Writes the working copy back into the state (before a return of 0).
  void save() const;

  std::uint16_t consumed() const { return static_cast<std::uint16_t>(in - in_start); }
  std::uint16_t produced() const { return static_cast<std::uint16_t>(out - out_start); }

  Method10State& st;
  const std::uint8_t* const in_start;
  const std::uint8_t* in;
  unsigned in_left;
  std::uint8_t* const out_start;
  std::uint8_t* out;
  std::uint8_t* const out_end;
  const bool final;

  // Working copy of the state's fields.
  Dictionary dict;
  int first_byte;
  int previous_code;
  int current_code;
  unsigned stack_depth;
  unsigned marker_pending;
  unsigned run_remaining;
  unsigned previous_byte;
  unsigned bit_position;
  unsigned flag_bit;
  unsigned bits_wanted;
  unsigned resume;
};

// ---- The plain machine, which the fast form also runs near the ends of its input and window ----

enum class Method10Stop {
  finished,   // the member has ended
  waiting,    // the window is full or the input used up
  fast_loop,  // at a code boundary where the fast loop can take whole codes
};

// Input bytes that guarantee a whole code (at most 14 bits behind up to 7 used ones) to the fast
// loop, which loads eight at once.
inline constexpr unsigned WHOLE_CODE_INPUT = 8;

// Room in the window that the fast loop wants before a code: a string of up to eight bytes goes
// out as one word.
inline constexpr unsigned WHOLE_STRING_ROOM = 8;

// The fast loop leaves the member's first code (the one without an update) to the machine.
inline bool fast_loop_worthwhile(const Method10Call& call) {
  return call.in_left >= WHOLE_CODE_INPUT &&
         call.out_end - call.out >= static_cast<std::ptrdiff_t>(WHOLE_STRING_ROOM) &&
         call.previous_code != 0;
}

// Runs the machine from call.resume until the member ends or the window is full or the input used
// up; with fast_loop_allowed, also stops at a code boundary where fast_loop_worthwhile holds.
Method10Stop method10_run(Method10Call& call, bool fast_loop_allowed);

// Delivers the rest of the current string (stack_depth bytes) byte by byte through the run-length
// stage and makes the code's update; false with call.resume set when the window fills first.
bool method10_finish_string(Method10Call& call);

// Ends a call: the counts reported, and the working copy saved when the member goes on.
bool method10_end_call(const Method10Call& call, bool finished, std::uint16_t& input_count,
                       std::uint16_t& output_count);

// ---- The dictionary update ----------------------------------------------------------------------

// width_limit for a width and layout: the entry count at which the width must grow so that every
// entry number (flagged) or every value entry_count + 256 (plain) still fits. Kept to 16 bits.
constexpr unsigned width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>((1u << width) - (flagged ? 0u : 256u));
}

// Once the dictionary is full: walks on from the cursor lowering every counter it passes, and
// stops at the first entry whose counter was 1, or after one whole round. Returns the first entry
// met with the smallest counter, the slot of the new entry; the cursor is left where it stopped.
unsigned method10_reclaim_slot(std::uint8_t* counters, unsigned& cursor);

// One entry of the reclaim search: entry s becomes the candidate when its counter is the smallest
// met so far (of equal counters the first one met wins), and its counter is lowered. True when
// the search stops there: at a counter of 1, or back at the entry it started from.
inline bool reclaim_step(std::uint8_t* counters, unsigned s, unsigned start, unsigned& smallest,
                         unsigned& candidate) {
  const unsigned counter = counters[s];
  if (counter < smallest) {
    candidate = s;
    smallest = counter;
  }
  counters[s] = static_cast<std::uint8_t>(counter - 1);
  return counter == 1 || s == start;
}

// How much the caller knows of the dictionary's filling: nothing, below 7935 entries, or full;
// and of the layout in which the code was read.
enum class Fill { unknown, filling, full };
enum class Layout { unknown, flagged, plain };

// width_limit_for where the layout changes (every few thousand codes at most): out of line, so
// that the compiler does not work out the new fields for every code and then choose.
[[gnu::noinline]] inline unsigned width_limit_for_new_layout(unsigned width, bool flagged) {
  return width_limit_for(width, flagged);
}

// After every code but the member's first: the code history, the layout, and the new entry (the
// previous code followed by the first byte of this code's string), whose slot it returns.
// find_slot(counters, cursor) is method10_reclaim_slot or a faster search with the same results.
template <Fill F = Fill::unknown, Layout L = Layout::unknown, typename FindSlot>
[[gnu::always_inline]] inline unsigned update_after_code(Method10State& st, Dictionary& d, int code,
                                                         int previous_code, int first_byte,
                                                         FindSlot find_slot) {
  const unsigned is_reference = code > 0 ? 1u : 0u;
  std::uint8_t& slot_history = st.code_history[d.history_position];
  d.reference_count += static_cast<int>(is_reference) - static_cast<int>(slot_history);
  slot_history = static_cast<std::uint8_t>(is_reference);
  if (++d.history_position == CODE_HISTORY_SIZE) d.history_position = 0;

  // With the layout given, the caller's loop is made for it: the caller looks at reference_count
  // and makes the change where it stops.
  if constexpr (L == Layout::unknown) {
    const bool want_flagged = d.reference_count < PLAIN_LAYOUT_REFERENCES;
    if (want_flagged != d.flagged) [[unlikely]] {
      d.flagged = want_flagged;
      d.width_limit = width_limit_for_new_layout(d.code_width, want_flagged);
    }
  }

  unsigned slot;
  const bool full = F == Fill::unknown ? d.entry_count >= MAX_ENTRIES : F == Fill::full;
  if (!full) {
    slot = ++d.entry_count;
    if (d.entry_count >= d.width_limit) {
      ++d.code_width;
      d.width_limit = width_limit_for(d.code_width, d.flagged);
    }
  } else {
    slot = find_slot(st.use_counter, d.reclaim_cursor);
  }
  st.entry_prefix[slot] = static_cast<std::int16_t>(previous_code);
  st.entry_suffix[slot] = static_cast<std::uint8_t>(first_byte);
  st.use_counter[slot] = 2;
  return slot;
}
