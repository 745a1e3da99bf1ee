// The method 11 decoder on known packed bytes and constructed streams: the distance prefix tables,
// the table header and its limits, damaged tables, the low-bit count, final, and the counts a call
// reports.
#include "decoders/method11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/method11_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using m11test::Stream;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One call of the decoder on a fresh or given state.
struct Call {
  bool finished;
  std::uint16_t consumed;
  Bytes output;
};

Call call(void* state, const Bytes& input, std::uint16_t window, std::uint16_t final) {
  Call result;
  result.consumed = static_cast<std::uint16_t>(input.size());
  std::uint16_t produced = window;
  Bytes buffer(window);
  result.finished =
      method11_decode(input.data(), result.consumed, buffer.data(), produced, state, final);
  buffer.resize(produced);
  result.output = buffer;
  return result;
}

Method11State& state_of(m11test::WorkArea& area) {
  return *static_cast<Method11State*>(area.get());
}

// The table of the short hand-decoded streams: 0 -> 'a' (0x61), 10 -> end, 11 -> match of 3.
const Bytes SMALL_TABLE_HEADER = {0x04, 0x00, 0x09};
const std::vector<std::uint16_t> SMALL_TABLE = {4 + 256, 4 + 257, 4 + 0x61, 0};

// ---- The distance prefix code ------------------------------------------------------------------

TEST(Method11Tables, LengthsFollowTheRows) {
  const auto& rows = m11test::distance_prefix_rows();
  ASSERT_EQ(rows.size(), 64u);
  for (unsigned p = 0; p < 64; ++p) {
    EXPECT_EQ(distance_prefix_lengths[p], rows[p].size()) << "p " << p;
  }
}

TEST(Method11Tables, LookupFindsEveryRowsCode) {
  const auto& rows = m11test::distance_prefix_rows();
  for (unsigned i = 0; i < 256; ++i) {
    int matching = -1;
    for (unsigned p = 0; p < 64; ++p) {
      bool same = true;
      for (std::size_t bit = 0; bit < rows[p].size(); ++bit) {
        same = same && ((i >> bit) & 1) == static_cast<unsigned>(rows[p][bit] - '0');
      }
      if (same) {
        EXPECT_EQ(matching, -1) << "two codes begin entry " << i;
        matching = static_cast<int>(p);
      }
    }
    EXPECT_EQ(distance_prefix_lookup[i], matching) << "entry " << i;
  }
}

// ---- Hand-decoded streams -----------------------------------------------------------------------

struct HandDecoded {
  const char* name;
  Bytes packed;
  Bytes output;
};

class Method11HandDecoded : public ::testing::TestWithParam<HandDecoded> {};

TEST_P(Method11HandDecoded, DecodesToTheBytesWorkedOutByHand) {
  const HandDecoded& example = GetParam();
  // In one call with a large window, and one byte per call with 61-byte windows.
  for (const auto& [chunks, windows] : {std::pair{m11test::fixed(4096), m11test::fixed(4096)},
                                        std::pair{m11test::fixed(1), m11test::fixed(61)}}) {
    const m11test::Decoded decoded = m11test::decode_both(example.packed, chunks, windows);
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.consumed, example.packed.size());
    EXPECT_EQ(decoded.output, example.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Method11HandDecoded,
    ::testing::Values(
        // Two 9-bit leaves, 0x41 and the end, then the bits 0, 0, 1.
        HandDecoded{"two_literals", {0x02, 0x00, 0x09, 0x43, 0x04, 0x12}, {0x41, 0x41}},
        // A literal, a match of 3 at distance 1, the end.
        HandDecoded{"match_at_distance_one",
                    {0x04, 0x00, 0x09, 0x04, 0x0B, 0x96, 0x01, 0x60, 0x04},
                    {0x61, 0x61, 0x61, 0x61}},
        // A match at the very start copies the spaces before the member.
        HandDecoded{"match_into_spaces",
                    {0x04, 0x00, 0x09, 0x04, 0x0B, 0x96, 0x01, 0x30, 0x04},
                    {0x20, 0x20, 0x20, 0x61}},
        // After four bytes the match has one low bit: prefix 1 with low bit 1 is distance 4.
        HandDecoded{"one_low_bit",
                    {0x0A, 0x00, 0x09, 0x6B, 0xD8, 0xB4, 0x71, 0xA3, 0x70, 0x21, 0x00, 0x02, 0x06,
                     0x04, 0x80, 0x6D, 0x29},
                    {0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The header
// ----------------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes input;
  bool finished;
  std::uint16_t consumed;
};

class Method11Header : public ::testing::TestWithParam<HeaderCase> {};

// Counts and widths the member cannot have end it right after the byte that shows it, with
// nothing produced; the largest table is accepted.
TEST_P(Method11Header, EndsOrGoesOn) {
  const HeaderCase& c = GetParam();
  m11test::WorkArea area;
  method11_init(area.get());
  Bytes input = c.input;
  input.push_back(0xFF);  // more data behind: not to be touched when the member ends
  const Call result = call(area.get(), input, 4096, 0);
  EXPECT_EQ(result.finished, c.finished);
  EXPECT_EQ(result.consumed, c.consumed);
  EXPECT_TRUE(result.output.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Method11Header,
    ::testing::Values(HeaderCase{"count_630", {0x76, 0x02}, true, 2},
                      HeaderCase{"count_65535", {0xFF, 0xFF}, true, 2},
                      HeaderCase{"count_0", {0x00, 0x00}, true, 2},
                      HeaderCase{"count_1", {0x01, 0x00}, true, 2},
                      HeaderCase{"width_0", {0x04, 0x00, 0x00}, true, 3},
                      HeaderCase{"width_17", {0x04, 0x00, 0x11}, true, 3},
                      // Accepted: the call takes the extra byte into the table and asks for more.
                      HeaderCase{"count_629", {0x75, 0x02, 0x09}, false, 4},
                      HeaderCase{"count_2_width_16", {0x02, 0x00, 0x10}, false, 4}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Method11Header, InputEndingInTheHeaderOrTableEndsTheMemberOnlyWithFinal) {
  const Bytes full = {0x04, 0x00, 0x09, 0x04, 0x0B, 0x96, 0x01, 0x60, 0x04};
  for (std::size_t cut = 0; cut <= 7; ++cut) {  // the table ends in the eighth byte
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    m11test::WorkArea area;
    method11_init(area.get());
    const Call waiting = call(area.get(), part, 4096, 0);
    EXPECT_FALSE(waiting.finished);
    EXPECT_EQ(waiting.consumed, cut);
    const Call ended = call(area.get(), {}, 4096, 1);
    EXPECT_TRUE(ended.finished);
    EXPECT_TRUE(waiting.output.empty());
    EXPECT_TRUE(ended.output.empty());
  }
}

TEST(Method11Header, FinalIsTheLowByteBeingOne) {
  for (const std::uint16_t final : {0x0100, 0x0002, 0x0101, 0x0001}) {
    m11test::WorkArea area;
    method11_init(area.get());
    EXPECT_EQ(call(area.get(), {0x04}, 4096, final).finished, (final & 0xFF) == 1) << final;
  }
}

// ---- Damaged tables ----------------------------------------------------------------------------

TEST(Method11DamagedTable, PointerToTheLastEntryEndsTheMemberThere) {
  // Root pair 2, 3: 0 -> 'a', 1 -> a pointer to position 3, whose pair would reach past the table.
  Stream stream(4, 9, {4 + 256, 4 + 'b', 4 + 'a', 3}, {{'a', "0"}});
  stream.literals("aa").bits("1").literals("a");
  const m11test::Decoded decoded =
      m11test::decode_both(stream.bytes(), m11test::fixed(100), m11test::fixed(4096));
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(text(decoded.output), "aa");
}

TEST(Method11DamagedTable, SymbolsAbove509EndTheMember) {
  // Leaves for 509 (a match of 255), 510 and, with 16-bit entries, a leaf whose symbol would wrap
  // round to a pointer to the pair at 0 if it were held as 0x8000 + symbol.
  for (const std::uint16_t leaf : {std::uint16_t{4 + 510}, std::uint16_t{4 + 0x7FFF},
                                   std::uint16_t{0x8004}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(leaf);
    Stream stream(4, 16, {4 + 'b', 4 + 'c', 4 + 'a', leaf}, {{'a', "0"}});
    stream.literals("a").bits("1").bits("0101010101010101");
    const m11test::Decoded decoded =
        m11test::decode_both(stream.bytes(), m11test::fixed(100), m11test::fixed(4096));
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(text(decoded.output), "a");
  }
}

TEST(Method11DamagedTable, LengthsUpTo255ForSymbolsUpTo509) {
  m11test::SymbolCodes codes = {{'x', "00"}, {256, "01"}, {315, "10"}, {509, "11"}};
  Stream stream(m11test::code_table(codes));
  stream.literal('x').match(61, 1).match(255, 62).end();
  for (std::size_t window : {256, 4096}) {
    const m11test::Decoded decoded =
        m11test::decode_both(stream.bytes(), m11test::fixed(1), m11test::fixed(window));
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.output, stream.expected());
  }
}

TEST(Method11DamagedTable, PointersInACircleTakeAllTheInput) {
  // Every entry points to the pair at 0 or the root: no walk ever reaches a leaf.
  const Bytes packed = Stream(4, 2, {0, 2, 2, 0}).bits(0x5A5A5A5A, 32).bytes();
  for (const std::uint16_t final : {0, 1}) {
    m11test::WorkArea area;
    method11_init(area.get());
    Bytes input = packed;
    input.resize(input.size() + 200, 0xC3);
    const Call result = call(area.get(), input, 4096, final);
    EXPECT_EQ(result.finished, final == 1);
    EXPECT_EQ(result.consumed, input.size());
    EXPECT_TRUE(result.output.empty());
  }
}

TEST(Method11DamagedTable, ResumedMatchLongerThanTheNewWindowWaitsForRoom) {
  // A match of 200 whose low bits are not in yet; the next call offers 150 bytes of room and makes
  // no progress, as at the room test; a window that takes the match copies it. With one byte per
  // call that needs 7 low bits and an 8-bit prefix: more than 4036 bytes before it.
  m11test::SymbolCodes codes = {{'a', "00"}, {'b', "01"}, {256, "10"}, {454, "11"}};
  for (unsigned lead = 4036; lead < 4044; ++lead) {
    Stream stream(m11test::code_table(codes));
    for (unsigned i = 0; i < lead; ++i) stream.literal(i % 2 ? 'a' : 'b');
    const Bytes packed = stream.match(200, 6200).end().bytes();
    m11test::WorkArea area;
    method11_init(area.get());
    std::size_t at = 0;
    while (at < packed.size() && state_of(area).resume_point != Method11Resume::low_bits_refill) {
      ASSERT_FALSE(call(area.get(), {packed[at]}, 4096, 0).finished);
      ++at;
    }
    if (at == packed.size()) continue;  // the low bits came with the prefix's byte
    const Call short_window = call(area.get(), {packed[at]}, 150, 0);
    EXPECT_FALSE(short_window.finished);
    EXPECT_EQ(short_window.consumed, 0u);
    EXPECT_TRUE(short_window.output.empty());
    const Call wide_window = call(area.get(), {packed[at]}, 4096, 0);
    EXPECT_EQ(wide_window.consumed, 1u);
    EXPECT_EQ(wide_window.output, Bytes(stream.expected().end() - 200, stream.expected().end()));
    return;
  }
  FAIL() << "no lead put the match's low bits into a byte of their own";
}

// ---- Distances and the output position ----------------------------------------------------------

// The low-bit count n at the first and last byte counts of each of its ranges: after `produced`
// bytes, prefix 1 with n low bits all 1 is distance 2^(n+1).
TEST(Method11Distance, LowBitCountFollowsTheBytesProduced) {
  const std::pair<unsigned, unsigned> rows[] = {
      {0, 0},   {3, 0},   {4, 1},   {67, 1},   {68, 2},   {195, 2},  {196, 3},  {451, 3},
      {452, 4}, {963, 4}, {964, 5}, {1987, 5}, {1988, 6}, {4035, 6}, {4036, 7}, {9000, 7}};
  const m11test::CodeTable table = m11test::code_table(m11test::flat_codes());
  for (const auto& [produced, low_bits] : rows) {
    SCOPED_TRACE("after " + std::to_string(produced) + " bytes");
    Stream stream(table);
    Bytes expected;
    for (unsigned i = 0; i < produced; ++i) {
      const auto byte = static_cast<std::uint8_t>(i * 7 % 251);
      stream.literal(byte);
      expected.push_back(byte);
    }
    const unsigned distance = 2u << low_bits;
    stream.symbol(257)
        .bits(m11test::distance_prefix_rows()[1])
        .bits((1u << low_bits) - 1, low_bits);
    stream.end();
    for (unsigned i = 0; i < 3; ++i) {
      const std::size_t at = expected.size();
      expected.push_back(at >= distance ? expected[at - distance] : 0x20);
    }
    const m11test::Decoded decoded =
        m11test::decode_both(stream.bytes(), m11test::fixed(65535), m11test::fixed(4096));
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.output, expected);
  }
}

TEST(Method11Distance, FarMatchesAfterTheOutputPositionHasStopped) {
  // Over 65535 bytes: output_position stops at 65535, matches keep 7 low bits and reach 8192 back.
  const m11test::CodeTable table = m11test::code_table(m11test::flat_codes());
  Stream stream = m11test::random_stream(table, 70000, 11);
  const Bytes packed = stream.bytes();
  m11test::WorkArea area;
  method11_init(area.get());
  Bytes output;
  std::size_t at = 0;
  bool finished = false;
  while (!finished) {
    const std::size_t offered = std::min<std::size_t>(65535, packed.size() - at);
    const Call result = call(area.get(),
                             Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                   packed.begin() + static_cast<std::ptrdiff_t>(at + offered)),
                             4096, at + offered == packed.size());
    finished = result.finished;
    at += result.consumed;
    output.insert(output.end(), result.output.begin(), result.output.end());
    if (!finished && output.size() > 65535 - 60) {
      EXPECT_EQ(state_of(area).output_position, 65535);
    }
  }
  EXPECT_EQ(output, stream.expected());
}

// ---- Input running out with final set
// ------------------------------------------------------------

TEST(Method11Final, InputEndingInsideASymbolKeepsTheOutputSoFar) {
  m11test::Stream stream(m11test::code_table(m11test::deep_codes()));
  const Bytes packed = stream.literals("the ").literal('q').bytes();  // 'q' has a 27-bit code
  const Bytes cut(packed.begin(), packed.end() - 1);
  const m11test::Decoded decoded = m11test::decode_both(cut, m11test::fixed(3), m11test::fixed(61));
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.consumed, cut.size());
  EXPECT_EQ(text(decoded.output), "the ");
}

TEST(Method11Final, ZeroBitsAtARefillStayHeldAfterTheMatch) {
  // 'a' is 0, the end 10, a match of 3 is 11. The input ends with the match's symbol and two 0
  // bits: the prefix refill counts 8 zero bits as held, the match takes prefix 000 (distance 1,
  // copying spaces), and the 7 zero bits left are seven more 'a's before the input is used up.
  const Bytes packed =
      Stream(4, 9, SMALL_TABLE, {{'a', "0"}, {256, "10"}, {257, "11"}}).bits("1100").bytes();
  ASSERT_EQ(packed.size(), 3u + 5u);
  const m11test::Decoded decoded =
      m11test::decode_both(packed, m11test::fixed(100), m11test::fixed(4096));
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.consumed, packed.size());
  EXPECT_EQ(text(decoded.output), "   aaaaaaa");
}

TEST(Method11Final, ZeroBitsThatRepeatAMatchForeverStillEnd) {
  // 1 is 'a', 00 a match of 3, 01 the end. The stream is cut right after a match symbol, past 4036
  // bytes of output: at some alignments of the cut its zero bits decode to matches at distance 1
  // for ever, and only the bound on zero bytes ends the member.
  const m11test::CodeTable table = m11test::code_table({{'a', "1"}, {256, "01"}, {257, "00"}});
  std::size_t most_added = 0;
  for (unsigned lead = 5000; lead < 5016; ++lead) {
    Stream stream(table);
    for (unsigned i = 0; i < lead; ++i) stream.literal('a');
    const Bytes packed = stream.symbol(257).bytes();
    const m11test::Decoded decoded =
        m11test::decode_both(packed, m11test::fixed(65535), m11test::fixed(4096), 10000);
    ASSERT_TRUE(decoded.finished) << lead;
    EXPECT_EQ(decoded.consumed, packed.size());
    EXPECT_EQ(decoded.output, Bytes(decoded.output.size(), 'a'));
    most_added = std::max(most_added, decoded.output.size() - lead);
  }
  EXPECT_GT(most_added, 4096u);
}

// ---- What a call reports
// --------------------------------------------------------------------------

TEST(Method11Counts, BytesBehindTheEndAreNotConsumed) {
  const m11test::CodeTable table = m11test::code_table({{'a', "0"}, {256, "10"}, {257, "11"}});
  // The table leaves 4 bits held. With 2 'a's the end symbol lies in them: nothing more is taken.
  // With 7, the walk loads two bytes, the second behind the end symbol's byte, and both count as
  // consumed. With 18, the two bytes loaded are the stream's last.
  for (const auto& [literals, behind] :
       {std::pair{2u, 0u}, std::pair{7u, 1u}, std::pair{18u, 0u}}) {
    Stream stream(table);
    for (unsigned i = 0; i < literals; ++i) stream.literal('a');
    const Bytes packed = stream.end().bytes();
    Bytes input = packed;
    input.insert(input.end(), {0x55, 0x55, 0x55});
    m11test::WorkArea area;
    method11_init(area.get());
    const Call result = call(area.get(), input, 4096, 0);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.consumed, packed.size() + behind);
    EXPECT_EQ(result.output, Bytes(literals, 'a'));
  }
}

}  // namespace
