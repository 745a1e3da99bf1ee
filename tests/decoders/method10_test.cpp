// Method 10 decoder: hand-decoded streams, resumption at every point for any split of the
// input and any window sequence, the fast form against the plain one, the reclaim search, the
// layout switch, and damaged data.
#include "decoders/method10.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "packer/method10_encoder.h"
#include "tests/support/method10_stream.h"
#include "tests/support/sample_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decode = bool (*)(const std::uint8_t*, std::uint16_t&, std::uint8_t*, std::uint16_t&, void*,
                        std::uint16_t);
using SizeFn = std::function<std::size_t()>;

SizeFn fixed(std::size_t n) {
  return [n] { return n; };
}

SizeFn random_sizes(std::uint32_t seed, std::size_t low, std::size_t high) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, low, high] { return std::uniform_int_distribution<std::size_t>(low, high)(*rng); };
}

struct Outcome {
  Bytes output;
  bool finished = false;
  unsigned resume_points_seen = 0;  // bit r: a call stopped with resume point r
  std::size_t calls = 0;
};

// One decode call on the work area, checked against the calling contract.
struct Call {
  std::uint16_t consumed;
  std::uint16_t produced;
  bool finished;
};

Call call(Decode decode, const Bytes& packed, std::size_t pos, std::size_t piece, std::uint8_t* out,
          std::size_t window, std::vector<std::uint8_t>& work) {
  const std::size_t left = packed.size() - pos;
  const auto in_n = static_cast<std::uint16_t>(std::min({piece, left, std::size_t{65535}}));
  const std::uint16_t final = pos + in_n == packed.size() ? 1 : 0;
  std::uint16_t consumed = in_n;
  auto produced = static_cast<std::uint16_t>(window);
  const bool finished = decode(packed.data() + pos, consumed, out, produced, work.data(), final);
  EXPECT_LE(consumed, in_n);
  EXPECT_LE(produced, window);
  if (finished) {
    EXPECT_EQ(consumed, in_n) << "a finished call reports all its input consumed";
  } else {
    EXPECT_TRUE(consumed == in_n || produced == window) << "stopped with input and room left";
  }
  return {consumed, produced, finished};
}

// Decodes the whole stream with the given input pieces and windows (at least 1 byte each).
Outcome drive(Decode decode, const Bytes& packed, const SizeFn& piece, const SizeFn& window,
              std::uint8_t fill = 0xA5) {
  std::vector<std::uint8_t> work(WORK_AREA_SIZE, fill);
  method10_init(work.data());
  Outcome run;
  Bytes buffer;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t room = std::min(window(), std::size_t{65535});
    buffer.assign(room, 0xEE);
    const Call c = call(decode, packed, pos, piece(), buffer.data(), room, work);
    ++run.calls;
    pos += c.consumed;
    run.output.insert(run.output.end(), buffer.begin(), buffer.begin() + c.produced);
    if (c.finished) {
      run.finished = true;
      return run;
    }
    run.resume_points_seen |= 1u << reinterpret_cast<Method10State*>(work.data())->resume_point;
    if (run.calls > 50'000'000 || (c.consumed == 0 && c.produced == 0)) {
      ADD_FAILURE() << "no progress";
      return run;
    }
  }
}

Outcome decode_at_once(const Bytes& packed) {
  return drive(method10_decode, packed, fixed(65535), fixed(65535));
}

// Runs the fast and the plain decoder side by side on the same calls; every call must agree in
// its counts, its output and the whole state it leaves.
Outcome lockstep(const Bytes& packed, const SizeFn& piece, const SizeFn& window) {
  std::vector<std::uint8_t> fast_work(WORK_AREA_SIZE, 0x5A);
  std::vector<std::uint8_t> plain_work(WORK_AREA_SIZE, 0x5A);
  method10_init(fast_work.data());
  method10_init(plain_work.data());
  Outcome run;
  Bytes fast_out;
  Bytes plain_out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t room = std::min(window(), std::size_t{65535});
    const std::size_t in = piece();
    fast_out.assign(room, 0);
    plain_out.assign(room, 0);
    const Call f = call(method10_decode, packed, pos, in, fast_out.data(), room, fast_work);
    const Call s = call(method10_decode_plain, packed, pos, in, plain_out.data(), room, plain_work);
    ++run.calls;
    if (!f.finished && f.consumed == 0 && f.produced == 0) {
      ADD_FAILURE() << "no progress";
      return run;
    }
    if (f.consumed != s.consumed || f.produced != s.produced || f.finished != s.finished ||
        !std::equal(fast_out.begin(), fast_out.begin() + f.produced, plain_out.begin())) {
      ADD_FAILURE() << "call " << run.calls << " differs: consumed " << f.consumed << "/"
                    << s.consumed << ", produced " << f.produced << "/" << s.produced;
      return run;
    }
    pos += f.consumed;
    run.output.insert(run.output.end(), fast_out.begin(), fast_out.begin() + f.produced);
    if (f.finished) {
      run.finished = true;
      return run;
    }
    if (fast_work != plain_work) {
      ADD_FAILURE() << "state differs after call " << run.calls;
      return run;
    }
    run.resume_points_seen |=
        1u << reinterpret_cast<Method10State*>(fast_work.data())->resume_point;
  }
}

Bytes repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- Hand-decoded streams ----------------------------------------------------------------------

struct HandDecoded {
  const char* name;
  Bytes packed;
  Bytes expected;
};

Method10Stream codes(const std::function<void(Method10Stream&)>& write) {
  Method10Stream s;
  write(s);
  s.end();
  return s;
}

std::vector<HandDecoded> hand_decoded() {
  std::vector<HandDecoded> list = {
      {"empty member", {0x01}, {}},
      {"two literals", {0x82, 0x08, 0x05}, {0x41, 0x42}},
      {"run of a literal", {0x82, 0x40, 0x32, 0x08}, repeat(0x41, 6)},
  };
  struct Built {
    const char* name;
    std::function<void(Method10Stream&)> write;
    Bytes expected;
  };
  const std::vector<Built> built = {
      {"run after a literal marker repeats the byte before the marker",
       [](Method10Stream& s) {
         s.literals({0x41, 0x90, 0x00, 0x90, 0x05});
       },
       concat({{0x41, 0x90}, repeat(0x41, 4)})},
      {"count 1 adds nothing, 2 one copy, 0x90 143 copies",
       [](Method10Stream& s) {
         s.literals({'a', 0x90, 1, 'b', 0x90, 2, 'c', 0x90, 0x90});
       },
       concat({{'a', 'b', 'b'}, repeat('c', 144)})},
      {"marker at the end of one string takes its count from the next",
       [](Method10Stream& s) {
         s.literals({'A', 0x90, 3});  // entry 1 = A 0x90
         s.entry(1);                  // A, then a pending marker
         s.literal(4);                // its count
       },
       repeat('A', 7)},
      {"code equal to entry_count",
       [](Method10Stream& s) {
         s.literals({'A', 'B'});
         s.entry(1);
       },
       {'A', 'B', 'A', 'B'}},
      {"code above entry_count delivers 0xFF and becomes a prefix",
       [](Method10Stream& s) {
         s.literal('A');
         s.entry(1);  // entry_count is still 0
         s.entry(1);  // now entry 1 = A 0xFF
       },
       {'A', 0xFF, 'A', 0xFF}},
      {"run before any byte repeats 0x00",
       [](Method10Stream& s) {
         s.literals({0x90, 4, 'z'});
       },
       {0, 0, 0, 'z'}},
      {"marker without a count is dropped",
       [](Method10Stream& s) {
         s.literals({'q', 0x90});
       },
       {'q'}},
  };
  for (const Built& b : built) list.push_back({b.name, codes(b.write).packed(), b.expected});
  return list;
}

TEST(Method10HandDecoded, DecodeInOneCallAndByteByByte) {
  for (const HandDecoded& e : hand_decoded()) {
    SCOPED_TRACE(e.name);
    const Outcome whole = decode_at_once(e.packed);
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.output, e.expected);
    const Outcome small = lockstep(e.packed, fixed(1), fixed(1));
    EXPECT_TRUE(small.finished);
    EXPECT_EQ(small.output, e.expected);
  }
}

TEST(Method10HandDecoded, ModelWritesTheHandDecodedStreams) {
  // The stream builder's model is the reference for the longer streams below.
  const Method10Stream s = codes([](Method10Stream& m) { m.literals({0x41, 0x90, 0x06}); });
  EXPECT_EQ(s.packed(), (Bytes{0x82, 0x40, 0x32, 0x08}));
  EXPECT_EQ(s.decoded(), repeat(0x41, 6));
  const Method10Stream two = codes([](Method10Stream& m) { m.literals({0x41, 0x42}); });
  EXPECT_EQ(two.packed(), (Bytes{0x82, 0x08, 0x05}));
}

TEST(Method10HandDecoded, EntryFieldsWidenAsEntriesAreAdded) {
  // Written bit by bit: entries 1 (A B) and 2 (B C) make the next entry field 2 bits wide; entry
  // 4 makes it 3 bits.
  Method10Stream s;
  s.bits(0, 1), s.bits('A', 8);
  s.bits(0, 1), s.bits('B', 8);
  s.bits(0, 1), s.bits('C', 8);  // entry 2 = B C; width 2
  s.bits(1, 1), s.bits(2, 2);    // B C; entry 3 = C B
  s.bits(1, 1), s.bits(3, 2);    // C B; entry 4 = B C C; width 3
  s.bits(1, 1), s.bits(4, 3);    // B C C
  s.bits(1, 1), s.bits(0, 3);    // end
  const Outcome run = decode_at_once(s.packed());
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, (Bytes{'A', 'B', 'C', 'B', 'C', 'C', 'B', 'B', 'C', 'C'}));
}

// ---- Calling contract ---------------------------------------------------------------------------

// One member's work area, decoded by the fast form unless told otherwise.
struct Decoder {
  std::vector<std::uint8_t> work = std::vector<std::uint8_t>(WORK_AREA_SIZE, 0);
  Decode form = method10_decode;
  Decoder() { method10_init(work.data()); }
  Method10State& state() { return *reinterpret_cast<Method10State*>(work.data()); }
  bool decode(const Bytes& in, std::uint16_t& consumed, Bytes& out, std::uint16_t window,
              std::uint16_t final) {
    out.assign(window, 0);
    consumed = static_cast<std::uint16_t>(in.size());
    std::uint16_t produced = window;
    const bool finished = form(in.data(), consumed, out.data(), produced, work.data(), final);
    out.resize(produced);
    return finished;
  }
};

TEST(Method10Contract, WorkSizeAndInitialState) {
  EXPECT_EQ(method10_work_size(), 40214);
  std::vector<std::uint8_t> work(WORK_AREA_SIZE, 0xCC);
  method10_init(work.data());
  const auto& st = *reinterpret_cast<const Method10State*>(work.data());
  EXPECT_EQ(st.code_width, 1);
  EXPECT_EQ(st.width_limit, 2);
  EXPECT_EQ(st.flagged_layout, 1);
  EXPECT_EQ(st.entry_count, 0);
  EXPECT_EQ(st.previous_code, 0);
  EXPECT_EQ(st.reclaim_cursor, 1);
  EXPECT_EQ(st.resume_point, RESUME_CODE_BOUNDARY);
  EXPECT_TRUE(std::all_of(std::begin(st.code_history), std::end(st.code_history),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(st.entry_suffix[5], 0xCC) << "the dictionary is left as it was";
}

TEST(Method10Contract, PartlyUsedByteIsHandedInAgain) {
  Decoder d;
  std::uint16_t consumed;
  Bytes out;
  EXPECT_FALSE(d.decode({0x82, 0x08, 0x05}, consumed, out, 1, 1));
  EXPECT_EQ(out, Bytes{0x41});
  EXPECT_EQ(consumed, 1) << "the second byte holds one bit of the first code";
  EXPECT_EQ(d.state().bit_position, 1);
  EXPECT_FALSE(d.decode({0x08, 0x05}, consumed, out, 1, 1));
  EXPECT_EQ(out, Bytes{0x42});
  EXPECT_EQ(consumed, 1);
  EXPECT_TRUE(d.decode({0x05}, consumed, out, 1, 1));
  EXPECT_TRUE(out.empty());
}

TEST(Method10Contract, FinishedCallConsumesBytesBehindTheEndCode) {
  Decoder d;
  std::uint16_t consumed;
  Bytes out;
  EXPECT_TRUE(d.decode({0x82, 0x08, 0x05, 0xAA, 0xBB, 0xCC}, consumed, out, 100, 0));
  EXPECT_EQ(consumed, 6);
  EXPECT_EQ(out, (Bytes{0x41, 0x42}));
}

TEST(Method10Contract, FinalInputEndingInsideACodeEndsTheMember) {
  Decoder d;
  std::uint16_t consumed;
  Bytes out;
  // 'A' and the flag and seven bits of 'B': the incomplete code is dropped.
  EXPECT_TRUE(d.decode({0x82, 0x08}, consumed, out, 100, 1));
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(out, Bytes{0x41});

  Decoder e;  // without final the same call waits for the rest of the field
  EXPECT_FALSE(e.decode({0x82, 0x08}, consumed, out, 100, 0));
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(e.state().resume_point, RESUME_LAST_BITS);
}

TEST(Method10Contract, FullWindowWithInputUsedUpFinishesOnlyWithFinal) {
  // Eight literals of 9 bits fill nine bytes exactly; no end code follows.
  Method10Stream s;
  s.literals({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  ASSERT_EQ(s.packed().size(), 9u);
  std::uint16_t consumed;
  Bytes out;
  Decoder open;
  EXPECT_FALSE(open.decode(s.packed(), consumed, out, 8, 0));
  EXPECT_EQ(consumed, 9);
  EXPECT_EQ(out, s.decoded());
  EXPECT_EQ(open.state().resume_point, RESUME_CODE_BOUNDARY);
  Decoder last;
  EXPECT_TRUE(last.decode(s.packed(), consumed, out, 8, 1));
  EXPECT_EQ(out, s.decoded());
}

// ---- Resumption and splits ----------------------------------------------------------------------

TEST(Method10Resume, OneBytePerCallReachesEveryResumePointWithTheSameOutput) {
  RandomStreamShape shape;
  shape.codes = 1500;  // more than 256 entries: fields of 9 bits and more
  shape.marker_share = 0.15;
  const Method10Stream stream = random_method10_stream(7, shape);
  ASSERT_GT(stream.entry_count(), 256u);
  const Outcome whole = decode_at_once(stream.packed());
  ASSERT_TRUE(whole.finished);
  EXPECT_EQ(whole.output, stream.decoded());

  const Outcome small = lockstep(stream.packed(), fixed(1), fixed(1));
  EXPECT_TRUE(small.finished);
  EXPECT_EQ(small.output, whole.output);
  EXPECT_EQ(small.resume_points_seen, 0x7Fu) << std::hex << small.resume_points_seen;
}

TEST(Method10Resume, FieldEndingWithItsWholeByteCompletesAtTheByteBoundary) {
  // 10-bit entry fields; the code's flag is bit 5 of a byte, so its field takes two bits, then a
  // whole byte, and ends on the byte boundary.
  struct Wide : Decoder {
    Wide() {
      Method10State& st = state();
      st.entry_count = 600;
      st.code_width = 10;
      st.width_limit = 1024;
      st.previous_code = -1 - 'z';
      st.bit_position = 5;
      for (unsigned k = 1; k <= 600; ++k) {
        st.entry_prefix[k] = -1 - 'a';
        st.entry_suffix[k] = static_cast<std::uint8_t>(k);
      }
    }
  };
  const unsigned entry = 513;
  const Bytes packed = {static_cast<std::uint8_t>(1u << 5 | (entry & 3u) << 6),
                        static_cast<std::uint8_t>(entry >> 2)};
  const Bytes expected = {'a', entry & 0xFF};
  std::uint16_t consumed;
  Bytes out;
  Wide open;
  EXPECT_FALSE(open.decode(packed, consumed, out, 100, 0));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(open.state().resume_point, RESUME_FLAG_BIT);
  Wide last;
  EXPECT_TRUE(last.decode(packed, consumed, out, 100, 1));
  EXPECT_EQ(out, expected);
  Wide split;
  EXPECT_FALSE(split.decode({packed[0]}, consumed, out, 100, 0));
  EXPECT_EQ(split.state().resume_point, RESUME_WHOLE_BYTE);
  EXPECT_TRUE(split.decode({packed[1]}, consumed, out, 100, 1));
  EXPECT_EQ(out, expected);
}

TEST(Method10Resume, AnySplitAndWindowSequenceGivesTheSameResult) {
  struct Case {
    std::uint32_t seed;
    RandomStreamShape shape;
  };
  RandomStreamShape text;
  text.codes = 3000;
  RandomStreamShape long_strings;
  long_strings.codes = 3000;
  long_strings.reference_share = {0.9};
  long_strings.latest_entry_share = 0.8;
  RandomStreamShape switching;
  switching.codes = 6000;
  switching.reference_share = {0.95, 0.2};
  switching.phase_codes = 700;
  const std::vector<Case> cases = {{1, text}, {2, long_strings}, {3, switching}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const Method10Stream stream = random_method10_stream(c.seed, c.shape);
    const Bytes& packed = stream.packed();
    const Outcome whole = decode_at_once(packed);
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.output, stream.decoded());
    const std::vector<std::pair<SizeFn, SizeFn>> splits = {
        {fixed(1), fixed(1)},
        {fixed(1), fixed(4096)},
        {fixed(65536), fixed(1)},
        {fixed(7), fixed(501)},
        {random_sizes(c.seed, 1, 12), random_sizes(c.seed + 100, 1, 40)},
        {random_sizes(c.seed + 1, 1, 3000), random_sizes(c.seed + 101, 1, 4096)},
    };
    for (const auto& [piece, window] : splits) {
      const Outcome run = lockstep(packed, piece, window);
      EXPECT_TRUE(run.finished);
      EXPECT_EQ(run.output, whole.output);
    }
  }
}

TEST(Method10Resume, UnwrittenWorkAreaBytesDoNotMatter) {
  RandomStreamShape shape;
  shape.codes = 9000;  // fills the dictionary
  const Method10Stream stream = random_method10_stream(11, shape);
  const Outcome zeros = drive(method10_decode, stream.packed(), fixed(4000), fixed(4096), 0x00);
  const Outcome ones = drive(method10_decode, stream.packed(), fixed(4000), fixed(4096), 0xFF);
  EXPECT_EQ(zeros.output, stream.decoded());
  EXPECT_EQ(ones.output, stream.decoded());
}

// ---- Dictionary ---------------------------------------------------------------------------------

// A member whose dictionary is full: every entry is 'a' 'b' with the given counter.
struct FullDictionary : Decoder {
  FullDictionary(std::uint8_t counter, Decode decode_form) {
    form = decode_form;
    Method10State& st = state();
    st.entry_count = MAX_ENTRIES;
    st.code_width = 13;
    st.width_limit = 8192;
    st.previous_code = -1 - 'z';
    for (unsigned k = 1; k <= MAX_ENTRIES; ++k) {
      st.entry_prefix[k] = -1 - 'a';
      st.entry_suffix[k] = 'b';
      st.use_counter[k] = counter;
    }
  }
  // Feeds one flagged literal and stops for want of input; the state is then written back.
  void feed_literal(std::uint8_t byte) {
    Method10Stream s;
    s.literal(byte);
    Bytes out;
    std::uint16_t consumed;
    EXPECT_FALSE(decode(s.packed(), consumed, out, 100, 0));
    EXPECT_EQ(out, Bytes{byte});
    EXPECT_EQ(state().entry_count, MAX_ENTRIES);
  }
  bool holds_new_entry(unsigned k) {
    return state().entry_prefix[k] == -1 - 'z' && state().entry_suffix[k] == 'q' &&
           state().use_counter[k] == 2;
  }
};

const Decode both_forms[] = {method10_decode, method10_decode_plain};

TEST(Method10Dictionary, FirstReclaimSearchTakesEntryTwoWhenAllCountersAreFour) {
  for (Decode form : both_forms) {
    FullDictionary d(4, form);
    d.feed_literal('q');
    EXPECT_TRUE(d.holds_new_entry(2));
    EXPECT_EQ(d.state().reclaim_cursor, 1);
    EXPECT_EQ(d.state().entry_count, MAX_ENTRIES);
    for (unsigned k : {1u, 3u, 4000u, 7935u}) EXPECT_EQ(d.state().use_counter[k], 3) << k;
  }
}

TEST(Method10Dictionary, FirstReclaimSearchTakesTheFirstCounterTwoFromEntryTwoOn) {
  struct Case {
    std::vector<unsigned> twos;
    unsigned chosen;
  };
  const std::vector<Case> cases = {
      {{5000, 3000}, 3000}, {{1}, 1}, {{1, 7935}, 7935}, {{2}, 2}, {{7935, 4}, 4}};
  for (const Case& c : cases) {
    for (Decode form : both_forms) {
      SCOPED_TRACE(c.chosen);
      FullDictionary d(4, form);
      for (unsigned k : c.twos) d.state().use_counter[k] = 2;
      d.feed_literal('q');
      EXPECT_TRUE(d.holds_new_entry(c.chosen));
      EXPECT_EQ(d.state().reclaim_cursor, 1) << "a whole round ends back at the cursor";
      for (unsigned k : c.twos) {
        if (k != c.chosen) {
          EXPECT_EQ(d.state().use_counter[k], 1);
        }
      }
      EXPECT_EQ(d.state().use_counter[c.chosen == 2 ? 3 : 2], 3);
    }
  }
}

TEST(Method10Dictionary, ReclaimSearchStopsAtTheFirstCounterOfOne) {
  for (Decode form : both_forms) {
    FullDictionary d(4, form);
    d.state().reclaim_cursor = 6000;
    d.state().use_counter[6500] = 2;
    d.state().use_counter[7000] = 1;
    d.state().use_counter[7500] = 1;
    d.feed_literal('q');
    EXPECT_TRUE(d.holds_new_entry(7000));
    EXPECT_EQ(d.state().reclaim_cursor, 7000);
    EXPECT_EQ(d.state().use_counter[6001], 3);
    EXPECT_EQ(d.state().use_counter[6500], 1);
    EXPECT_EQ(d.state().use_counter[7001], 4) << "entries behind the stop are untouched";
    EXPECT_EQ(d.state().use_counter[7500], 1);

    FullDictionary wrap(4, form);  // the search goes on from 7935 to 1
    wrap.state().reclaim_cursor = 7930;
    wrap.state().use_counter[3] = 1;
    wrap.feed_literal('q');
    EXPECT_TRUE(wrap.holds_new_entry(3));
    EXPECT_EQ(wrap.state().reclaim_cursor, 3);
    for (unsigned k : {7931u, 7935u, 1u, 2u}) EXPECT_EQ(wrap.state().use_counter[k], 3) << k;
    EXPECT_EQ(wrap.state().use_counter[7930], 4);
  }
}

TEST(Method10Dictionary, ReclaimSearchRoundFromTheMiddleAndCountersOfZero) {
  for (Decode form : both_forms) {
    FullDictionary round(4, form);  // a whole round from 4001 back to 4000
    round.state().reclaim_cursor = 4000;
    round.state().use_counter[100] = 2;
    round.state().use_counter[5000] = 3;
    round.feed_literal('q');
    EXPECT_TRUE(round.holds_new_entry(100));
    EXPECT_EQ(round.state().reclaim_cursor, 4000);
    for (unsigned k : {4000u, 4001u, 7935u, 1u, 99u}) EXPECT_EQ(round.state().use_counter[k], 3);
    EXPECT_EQ(round.state().use_counter[5000], 2);

    // A counter of 0 never occurs in a member, but the search has a meaning for it: it is the
    // smallest, so it is taken, yet the search goes on to the next counter of 1.
    FullDictionary zero(4, form);
    zero.state().use_counter[5] = 0;
    zero.state().use_counter[8] = 1;
    zero.feed_literal('q');
    EXPECT_TRUE(zero.holds_new_entry(5));
    EXPECT_EQ(zero.state().reclaim_cursor, 8);
    EXPECT_EQ(zero.state().use_counter[8], 0);
    EXPECT_EQ(zero.state().use_counter[9], 4);
  }
}

TEST(Method10Dictionary, EntryReplacedByAnUpdateIsReadAnewByTheNextCode) {
  // The first search takes entry 2; the very next code refers to it and must find its new
  // string (z q), not the one it replaced (a b). Enough input follows for whole codes at once.
  Bytes outputs[2];
  std::vector<std::uint8_t> works[2];
  for (int f = 0; f < 2; ++f) {
    FullDictionary d(4, both_forms[f]);
    Method10Stream s;
    s.literal('q');
    s.bits(1, 1);
    s.bits(2, 13);
    for (int k = 0; k < 8; ++k) s.literal('r');
    std::uint16_t consumed;
    EXPECT_FALSE(d.decode(s.packed(), consumed, outputs[f], 100, 0));
    works[f] = d.work;
  }
  EXPECT_EQ(outputs[1], concat({{'q', 'z', 'q'}, repeat('r', 8)}));
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_TRUE(works[0] == works[1]) << "both forms leave the same state";
}

TEST(Method10Dictionary, ExpandedChainsAreMarkedUsed) {
  Decoder d;
  Method10Stream s;
  s.literals({'a', 'b', 'c'});  // entries 1 (a b), 2 (b c)
  s.entry(1);                   // entry 3 = c a
  Bytes out;
  std::uint16_t consumed;
  EXPECT_FALSE(d.decode(s.packed(), consumed, out, 100, 0));
  EXPECT_EQ(d.state().use_counter[1], 4);
  EXPECT_EQ(d.state().use_counter[2], 2);
  EXPECT_EQ(d.state().use_counter[3], 2);
}

// A member in the flagged layout with 400 entries, 374 references among the last codes and
// code_width 9; the next reference switches the layout.
struct NearSwitch : Decoder {
  NearSwitch() {
    Method10State& st = state();
    st.entry_count = 400;
    st.code_width = 9;
    st.width_limit = 512;
    st.previous_code = -1 - 'z';
    st.reference_count = 374;
    st.history_position = 0;
    for (unsigned i = 1; i <= 374; ++i) st.code_history[i] = 1;
    for (unsigned k = 1; k <= 400; ++k) {
      st.entry_prefix[k] = -1 - 'a';
      st.entry_suffix[k] = static_cast<std::uint8_t>(k);
    }
  }
};

TEST(Method10Layout, SwitchAtReference375AndBackAt374) {
  NearSwitch d;
  Method10Stream flagged;
  flagged.bits(1, 1);
  flagged.bits(300, 9);  // entry 300: a, 300 & 0xFF
  Bytes out;
  std::uint16_t consumed;
  EXPECT_FALSE(d.decode(flagged.packed(), consumed, out, 100, 0));
  EXPECT_EQ(out, (Bytes{'a', 300 & 0xFF}));
  Method10State& st = d.state();
  EXPECT_EQ(st.reference_count, 375);
  EXPECT_EQ(st.flagged_layout, 0);
  EXPECT_EQ(st.entry_count, 401);
  EXPECT_EQ(st.code_width, 10) << "entry 401 reaches the plain layout's limit of 256";
  EXPECT_EQ(st.width_limit, 768);

  // The next code is a 10-bit plain field. Restart on a byte boundary with the same state.
  st.bit_position = 0;
  st.resume_point = RESUME_CODE_BOUNDARY;
  Method10Stream plain;
  plain.bits(255 - 'L', 10);  // the literal L replaces the history slot 1 (a reference)
  EXPECT_FALSE(d.decode(plain.packed(), consumed, out, 100, 0));
  EXPECT_EQ(out, Bytes{'L'});
  EXPECT_EQ(st.reference_count, 374);
  EXPECT_EQ(st.flagged_layout, 1);
  EXPECT_EQ(st.code_width, 10) << "the width never shrinks";
  EXPECT_EQ(st.width_limit, 1024);
  EXPECT_EQ(st.entry_count, 402);
  EXPECT_EQ(st.entry_prefix[402], 300);
  EXPECT_EQ(st.entry_suffix[402], 'L');
}

TEST(Method10Layout, LongStreamSwitchesBothWaysAndFillsTheDictionary) {
  RandomStreamShape shape;
  shape.codes = 30000;
  shape.reference_share = {0.95, 0.1};
  shape.phase_codes = 1500;
  const Method10Stream stream = random_method10_stream(21, shape);
  ASSERT_FALSE(stream.broken());
  const Method10Events& ev = stream.events();
  ASSERT_GE(ev.switches_to_plain, 5u);
  ASSERT_GE(ev.switches_to_flagged, 5u);
  ASSERT_GT(ev.reclaim_searches, 20000u);
  ASSERT_EQ(ev.width_increases, 12u);
  const Outcome run = drive(method10_decode, stream.packed(), fixed(65024), fixed(4096));
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, stream.decoded());
}

// ---- Damaged data -------------------------------------------------------------------------------

TEST(Method10Damage, ChainThroughAnUnassignedEntryEndsTheMember) {
  // Entry 7 is read while only 4 exist: it delivers 0xFF and becomes the prefix of entry 6.
  Method10Stream s;
  s.literals({'A', 'B', 'C', 'D', 'E'});  // entries 1..4; 3-bit fields
  s.entry(7);                             // 0xFF; entry 5 = E 0xFF
  s.literal('X');                         // entry 6 = (7) X
  Method10Stream later = s;
  s.entry(6);  // entry 7 does not exist yet: the member ends, nothing of this string is delivered
  s.literal('Y');
  s.end();
  ASSERT_TRUE(s.broken());
  const Outcome run = lockstep(s.packed(), fixed(1), fixed(1));
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, (Bytes{'A', 'B', 'C', 'D', 'E', 0xFF, 'X'}));

  // Once entry 7 has been assigned (X Y), the same chain is whole and begins with its string.
  later.literal('Y');  // entry 7 = X Y
  later.entry(6);
  later.end();
  ASSERT_FALSE(later.broken());
  const Outcome whole = decode_at_once(later.packed());
  EXPECT_EQ(whole.output, (Bytes{'A', 'B', 'C', 'D', 'E', 0xFF, 'X', 'Y', 'X', 'Y', 'X'}));
  EXPECT_EQ(whole.output, later.decoded());
}

TEST(Method10Damage, LoopingChainEndsTheMember) {
  Decoder d;
  Method10State& st = d.state();
  st.entry_count = 2;
  st.code_width = 2;
  st.width_limit = 4;
  st.previous_code = -1 - 'a';
  st.entry_prefix[1] = 2;
  st.entry_prefix[2] = 1;
  Method10Stream s;
  s.bits(1, 1);
  s.bits(1, 2);
  Bytes out;
  std::uint16_t consumed;
  EXPECT_TRUE(d.decode(s.packed(), consumed, out, 100, 0));
  EXPECT_TRUE(out.empty());
}

TEST(Method10Damage, GarbageNeverEscapesAndBothFormsAgree) {
  std::mt19937 rng(99);
  RandomStreamShape shape;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // A valid beginning (sometimes long enough to fill the dictionary), then damage.
    shape.codes = round % 10 == 0 ? 9000 : 50 + rng() % 1500;
    Method10Stream good = random_method10_stream(rng(), shape);
    Bytes packed = good.packed();
    packed.resize(packed.size() * (rng() % 100) / 100);
    const std::size_t garbage = rng() % 3000;
    for (std::size_t i = 0; i < garbage; ++i) packed.push_back(static_cast<std::uint8_t>(rng()));
    for (int flips = rng() % 4; flips > 0 && !packed.empty(); --flips) {
      packed[rng() % packed.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    const Outcome whole = drive(method10_decode, packed, fixed(65535), fixed(4096), 0x00);
    EXPECT_TRUE(whole.finished);
    const Outcome other_fill = drive(method10_decode, packed, fixed(65535), fixed(4096), 0xFF);
    EXPECT_EQ(other_fill.output, whole.output);
    const Outcome split =
        lockstep(packed, random_sizes(round, 1, 50), random_sizes(round + 7, 1, 600));
    EXPECT_TRUE(split.finished);
    EXPECT_EQ(split.output, whole.output);
  }
}

// ---- Round trips through the encoder ------------------------------------------------------------

TEST(Method10RoundTrip, SampleContentDecodesAlikeInBothFormsForAnySplit) {
  // Text (plain layout, a full dictionary), noise (back to the flagged layout), text again, then
  // short runs of a few bytes, the marker among them: short strings with markers and counts.
  const Bytes text = sample_data({"QAV72TXT", "QAV72DOC"}, 300'000);
  ASSERT_EQ(text.size(), 300'000u);
  std::mt19937 rng(5);
  Bytes noise(40'000);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(rng());
  Bytes runs;
  while (runs.size() < 60'000) {
    static constexpr std::uint8_t ALPHABET[] = {0x90, 'a', 'b', 0x00, 0x90, 'c'};
    runs.insert(runs.end(), 1 + rng() % 5, ALPHABET[rng() % std::size(ALPHABET)]);
  }
  const Bytes input =
      concat({Bytes(text.begin(), text.begin() + 200'000), noise,
              Bytes(text.begin() + 200'000, text.end()), runs, repeat(0x90, 700), repeat(0, 3000)});
  const Bytes packed = method10_encode(input);
  const Method10Events ev = Method10Stream::read(packed).events();
  ASSERT_GE(ev.switches_to_plain, 2u);
  ASSERT_GE(ev.switches_to_flagged, 1u);
  ASSERT_GT(ev.reclaim_searches, 10'000u);

  const Outcome whole = decode_at_once(packed);
  EXPECT_TRUE(whole.finished);
  EXPECT_TRUE(whole.output == input);

  const Outcome transfer_like =
      lockstep(packed, random_sizes(1, 1, 65024), random_sizes(2, 501, 4096));
  EXPECT_TRUE(transfer_like.finished);
  EXPECT_TRUE(transfer_like.output == input);
  const Outcome ragged = lockstep(packed, random_sizes(3, 1, 300), random_sizes(4, 1, 300));
  EXPECT_TRUE(ragged.finished);
  EXPECT_TRUE(ragged.output == input);
  const Bytes head(packed.begin(), packed.begin() + 20'000);  // the first part, byte by byte
  const Outcome small = lockstep(head, fixed(1), fixed(1));
  EXPECT_TRUE(small.finished);
  EXPECT_EQ(small.output, decode_at_once(head).output);
}

}  // namespace
