// The method 11 decoder fed in every manner: any split of the input with any windows gives the same
// output and end, the fast loop and the byte-wise machine agree call by call, and a call that
// stops at the room test or inside a symbol goes on at the same match or pair.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/method11.h"
#include "tests/support/method11_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using m11test::Decoded;
using m11test::Stream;

struct StreamCase {
  const char* name;
  m11test::SymbolCodes (*codes)();
  std::size_t size;
  unsigned max_length;
};

class Method11Splits : public ::testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    const StreamCase& c = GetParam();
    const Stream stream =
        m11test::random_stream(m11test::code_table(c.codes()), c.size, 7, c.max_length);
    packed_ = stream.bytes();
    expected_ = stream.expected();
    // The smallest window every match fits: one more than the longest match.
    smallest_window_ = c.max_length + 1;
  }

  void expect_whole(const Decoded& decoded) {
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.consumed, packed_.size());
    EXPECT_TRUE(decoded.output == expected_) << "output differs";
  }

  Bytes packed_;
  Bytes expected_;
  std::size_t smallest_window_ = 0;
};

TEST_P(Method11Splits, OneByteAtATimeWithTheSmallestWindows) {
  expect_whole(m11test::decode_both(packed_, m11test::fixed(1), m11test::fixed(smallest_window_)));
}

TEST_P(Method11Splits, LargeChunksWithFullWindows) {
  expect_whole(m11test::decode_both(packed_, m11test::fixed(65535), m11test::fixed(4096)));
  expect_whole(m11test::decode_both(packed_, m11test::fixed(4096), m11test::fixed(4096)));
  // Calls that each produce more than the history holds.
  expect_whole(m11test::decode_both(packed_, m11test::fixed(3000), m11test::fixed(65535)));
  // One call for the whole member.
  expect_whole(m11test::decode_both(packed_, m11test::fixed(65535), m11test::fixed(65535)));
}

TEST_P(Method11Splits, RandomSplitsAndWindows) {
  // Small and large chunks, with windows of any size or just above the longest match.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::size_t largest_chunk = seed % 2 ? 40 : 20000;
    const std::size_t largest_window = seed % 4 < 2 ? 4096 : smallest_window_ + 100;
    expect_whole(
        m11test::decode_both(packed_, m11test::random_sizes(1, largest_chunk, seed),
                             m11test::random_sizes(smallest_window_, largest_window, seed + 100)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Method11Splits,
    ::testing::Values(StreamCase{"flat_code", &m11test::flat_codes, 30000, 60},
                      // Codes of up to 28 bits: walks past the lookup, loads within a symbol.
                      StreamCase{"deep_code", &m11test::deep_codes, 12000, 60},
                      StreamCase{"long_matches", &m11test::long_match_codes, 20000, 255}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The end symbol with more input behind it (a damaged member, or one whose packed size is too
// large): both ways agree on how many bytes count as consumed, whatever the bits held.
TEST(Method11End, InputBehindTheEndSymbol) {
  const m11test::CodeTable tables[] = {m11test::code_table(m11test::flat_codes()),
                                       m11test::code_table(m11test::deep_codes())};
  std::mt19937 rng(5);
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Stream stream = m11test::random_stream(tables[seed % 2], 50 + rng() % 400, seed);
    Bytes packed = stream.bytes();
    for (int i = 0; i < 40; ++i) packed.push_back(static_cast<std::uint8_t>(rng()));
    const Decoded decoded =
        m11test::decode_both(packed, m11test::fixed(65535), m11test::random_sizes(61, 4096, seed));
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.output, stream.expected());
    EXPECT_LE(decoded.consumed, stream.bytes().size() + 1);
    if (::testing::Test::HasFailure()) break;
  }
}

// ---- The room test ---------------------------------------------------------------------------

TEST(Method11RoomTest, WindowsOfSixtyStallAtAMatchOfSixty) {
  Stream stream(m11test::code_table(m11test::flat_codes()));
  const Bytes packed = stream.literal('x').match(60, 1).literal('y').end().bytes();
  m11test::WorkArea area;
  method11_init(area.get());
  std::size_t taken = 0;
  for (int i = 0; i < 5; ++i) {
    std::uint16_t consumed = static_cast<std::uint16_t>(packed.size() - taken);
    std::uint16_t produced = 60;
    Bytes window(60);
    EXPECT_FALSE(
        method11_decode(packed.data() + taken, consumed, window.data(), produced, area.get(), 1));
    // The first call delivers the literal; from then on nothing moves.
    EXPECT_EQ(produced, i == 0 ? 1 : 0);
    if (i > 0) {
      EXPECT_EQ(consumed, 0);
    }
    taken += consumed;
  }
  EXPECT_LT(taken, packed.size());
  std::uint16_t consumed = static_cast<std::uint16_t>(packed.size() - taken);
  std::uint16_t produced = 62;  // the match and the last literal
  Bytes window(62);
  EXPECT_TRUE(
      method11_decode(packed.data() + taken, consumed, window.data(), produced, area.get(), 1));
  window.resize(produced);
  EXPECT_EQ(window, Bytes(stream.expected().begin() + 1, stream.expected().end()));
}

TEST(Method11RoomTest, AStoppedCallGoesOnWithTheSameMatch) {
  Stream stream(m11test::code_table(m11test::flat_codes()));
  stream.literals("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN");  // 50 bytes
  stream.match(40, 10).literals("tail").end();
  const Bytes packed = stream.bytes();
  for (auto decode : {&method11_decode, &method11_decode_plain}) {
    m11test::WorkArea area;
    method11_init(area.get());
    std::uint16_t consumed = static_cast<std::uint16_t>(packed.size());
    std::uint16_t produced = 80;
    Bytes first(80);
    EXPECT_FALSE(decode(packed.data(), consumed, first.data(), produced, area.get(), 1));
    // 30 bytes of room are not more than the match's 40: the call stops before its distance.
    EXPECT_EQ(produced, 50);
    EXPECT_LT(consumed, packed.size());
    const auto& state = *static_cast<const Method11State*>(area.get());
    EXPECT_EQ(state.resume_point, Method11Resume::room_test);
    EXPECT_EQ(state.match_length, 40);

    std::uint16_t rest = static_cast<std::uint16_t>(packed.size() - consumed);
    std::uint16_t second_produced = 4096;
    Bytes second(4096);
    EXPECT_TRUE(
        decode(packed.data() + consumed, rest, second.data(), second_produced, area.get(), 1));
    first.resize(produced);
    second.resize(second_produced);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, stream.expected());
  }
}

// ---- Inside a symbol ------------------------------------------------------------------------

TEST(Method11Resume, ACallStoppedInsideASymbolGoesOnFromThePairReached) {
  // 'q' has a 27-bit code; the input is cut a byte into it.
  Stream stream(m11test::code_table(m11test::deep_codes()));
  stream.literals("the").literal('q').literals(" e").end();
  const Bytes packed = stream.bytes();
  // Find the byte in which 'q' begins: the first call gets everything up to one byte after it.
  std::size_t cut = 0;
  std::uint16_t node = 0;
  for (cut = 1; cut < packed.size(); ++cut) {
    m11test::WorkArea area;
    method11_init(area.get());
    std::uint16_t consumed = static_cast<std::uint16_t>(cut);
    std::uint16_t produced = 4096;
    Bytes out(4096);
    ASSERT_FALSE(method11_decode(packed.data(), consumed, out.data(), produced, area.get(), 0));
    const auto& state = *static_cast<const Method11State*>(area.get());
    if (produced == 3 && state.resume_point == Method11Resume::symbol &&
        state.node != state.table_count - 2) {
      node = state.node;
      break;
    }
  }
  ASSERT_NE(node, 0) << "no cut stopped inside the 'q'";
  for (auto decode : {&method11_decode, &method11_decode_plain}) {
    const Decoded decoded =
        m11test::decode(packed, m11test::fixed(cut), m11test::fixed(4096), decode);
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.calls.front().produced, 3);
    EXPECT_EQ(decoded.output, stream.expected());
  }
}

// ---- Matches near a window's start ----------------------------------------------------------

// A match's source may lie in the window, wholly in history, or begin in history and end in the
// window; the fast loop tells these apart with masks and one comparison. Matches of every length
// class (one block, two, longer) at distances around each window's start, for several window
// sizes: the fast loop and the machine agree call by call.
TEST(Method11History, MatchesAroundTheWindowStartAgreeWithTheMachine) {
  Stream stream(m11test::code_table(m11test::flat_codes()));
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) stream.literal(static_cast<std::uint8_t>('a' + rng() % 26));
  const unsigned lengths[] = {3, 15, 16, 17, 31, 32, 33, 47, 60};
  for (int i = 0; i < 3000; ++i) {
    stream.match(lengths[rng() % std::size(lengths)], 1 + rng() % 300);
    if (rng() % 3 == 0) stream.literal(static_cast<std::uint8_t>('a' + rng() % 26));
  }
  const Bytes packed = stream.end().bytes();
  for (std::size_t window : {61, 64, 97, 128, 200, 4096}) {
    SCOPED_TRACE("window " + std::to_string(window));
    const Decoded decoded =
        m11test::decode_both(packed, m11test::fixed(65024), m11test::fixed(window));
    EXPECT_TRUE(decoded.finished);
    EXPECT_TRUE(decoded.output == stream.expected()) << "output differs";
  }
}

// ---- Damaged data -----------------------------------------------------------------------------

// Random tables (pointers anywhere, circles, leaves of any value) followed by random bits: the fast
// loop and the machine agree, nothing is written outside the window, and the member always ends
// once the input has run out with final set.
TEST(Method11Damaged, RandomTablesAndBitsEndAndAgree) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto count = static_cast<std::uint16_t>(2 + rng() % 628);
    const auto width = static_cast<std::uint8_t>(1 + rng() % 16);
    std::vector<std::uint16_t> entries(count);
    for (auto& entry : entries) {
      // Mostly pointers and leaves of the usual range, sometimes anything the width holds.
      const unsigned kind = rng() % 4;
      const unsigned value = kind == 0 ? rng() : kind == 1 ? rng() % count : count + rng() % 320;
      entry = static_cast<std::uint16_t>(value & ((1u << width) - 1));
    }
    Stream stream(count, width, entries);
    const std::size_t bits = rng() % 40000;
    for (std::size_t i = 0; i < bits; i += 16) stream.bits(rng(), 16);
    const Decoded decoded =
        m11test::decode_both(stream.bytes(), m11test::random_sizes(1, round % 2 ? 64 : 5000, rng()),
                             m11test::random_sizes(61, 4096, rng()), 200000);
    EXPECT_TRUE(decoded.finished);
    if (::testing::Test::HasFailure()) break;
  }
}

// A code whose common letters take 2 to 4 bits, so that one lookup of the fast loop spans several
// symbols, over a member of 400 KB: the fast loop and the byte-wise machine agree call by call.
TEST(Method11ShortCodes, CommonLettersOfTwoToFourBitsOverALongMember) {
  std::map<unsigned, std::uint64_t> counts;
  for (const char c : std::string_view("etaoin shrdlucmfwyp\n")) counts[c] = 40;
  for (const char c : std::string_view("eta o")) counts[c] = 900;
  counts[END_SYMBOL] = 1;
  for (unsigned symbol = FIRST_MATCH_SYMBOL; symbol <= FIRST_MATCH_SYMBOL + 57; ++symbol) {
    counts[symbol] = 20;
  }
  const m11test::CodeTable table =
      m11test::code_table(m11test::codes_from_lengths(m11test::lengths_from_counts(counts)));
  const Stream stream = m11test::random_stream(table, 400000, 11, 60);
  const auto expect_whole = [&](const Decoded& decoded) {
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.consumed, stream.bytes().size());
    EXPECT_TRUE(decoded.output == stream.expected()) << "output differs";
  };
  expect_whole(m11test::decode_both(stream.bytes(), m11test::fixed(65535), m11test::fixed(4096)));
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_whole(m11test::decode_both(stream.bytes(), m11test::random_sizes(1, 20000, seed),
                                      m11test::random_sizes(61, 4096, seed + 100)));
  }
}

}  // namespace
