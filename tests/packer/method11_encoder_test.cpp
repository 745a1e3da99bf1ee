// The method 11 encoder: round trips through the method 11 decoder, driven the way the transfer
// loop drives it and one byte per call; the layout rules of the code table; the code lengths.
#include "packer/method11_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "decoders/decoder_call.h"
#include "decoders/method11.h"
#include "inspect/member_reader.h"
#include "packer/huffman.h"
#include "packer/method11_parse.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sample_data.h"

namespace {

Bytes from_text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes drawn uniformly from the first `alphabet` values starting at 'a' (all 256 for 256).
Bytes random_bytes(std::size_t size, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);
  // An alphabet of 4 yields 'a' to 'd'. For 256 the start must be 0, so that adding the remainder
  // covers 0 to 255 without wrapping.
  const unsigned first = alphabet == 256 ? 0 : 'a';
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(first + random() % alphabet);
  return bytes;
}

struct Decoded {
  Bytes output;
  bool finished = false;
  std::size_t consumed = 0;  // packed bytes taken by the decoder
};

struct WorkArea {
  alignas(16) std::array<std::uint8_t, WORK_AREA_SIZE> bytes;
};

// Decodes as the extractor does, through its transfer loop with input and output buffers of
// buffer_size bytes.
Decoded decode_like_transfer(const Bytes& packed, const Bytes& input,
                             std::uint16_t buffer_size = LARGEST_BUFFER_SIZE) {
  // The header carries the real packed size, input size and CRC, as the header of a stored member
  // would.
  const MemberHeader header =
      make_header("M11", METHOD_11, static_cast<std::uint32_t>(packed.size()),
                  static_cast<std::uint32_t>(input.size()), crc_of(input));
  Decoded result;
  const DecodeResult decoded =
      decode_member(header, packed,
                    [&](std::span<const std::uint8_t> piece) {
                      result.output.insert(result.output.end(), piece.begin(), piece.end());
                    },
                    {buffer_size, buffer_size, {}});
  result.finished = decoded.good;
  result.consumed = decoded.consumed;
  return result;
}

// Decodes with one packed byte per call and a fresh window of 61 bytes each time.
Decoded decode_byte_per_call(const Bytes& packed) {
  // make_unique value-initializes the area, so its bytes are zero before method11_init sets up the
  // decoder's state there.
  auto work = std::make_unique<WorkArea>();
  method11_init(work->bytes.data());
  Decoded result;
  std::array<std::uint8_t, 61> window{};
  int stalls = 0;
  while (!result.finished && stalls < 4) {
    // True once the byte on offer is the final one, and it stays true when nothing is left. With 6
    // packed bytes it turns true at consumed == 5.
    const bool last = result.consumed + 1 >= packed.size();
    // Both counts go in as what is available and come back as what was used. After the last packed
    // byte the loop still calls with a count of 0, so that output which did not fit the 61-byte
    // window can drain.
    auto input_count = static_cast<std::uint16_t>(result.consumed < packed.size() ? 1 : 0);
    std::uint16_t output_count = window.size();
    result.finished = method11_decode(packed.data() + result.consumed, input_count, window.data(),
                                      output_count, work->bytes.data(), last ? 1 : 0);
    result.output.insert(result.output.end(), window.begin(), window.begin() + output_count);
    result.consumed += input_count;
    // Four calls in a row that neither take nor produce a byte end the loop. Without this a
    // decoder that never reports its end would hang the test; now the finished check fails
    // instead.
    stalls = input_count == 0 && output_count == 0 ? stalls + 1 : 0;
  }
  return result;
}

void expect_round_trip(const Decoded& decoded, const Bytes& input, const Bytes& packed) {
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.consumed, packed.size()) << "the end symbol must sit in the last byte";
  // This has to be an ASSERT: std::mismatch below walks the output for the input's length and
  // would read past the end of a shorter one.
  ASSERT_EQ(decoded.output.size(), input.size());
  const auto mismatch = std::mismatch(input.begin(), input.end(), decoded.output.begin());
  EXPECT_TRUE(mismatch.first == input.end())
      << "first difference at byte " << (mismatch.first - input.begin());
}

struct Case {
  const char* name;
  // A function rather than the bytes themselves, because the list is already needed while the
  // tests are being registered. The data is built only when a test runs.
  std::function<Bytes()> make;
  bool byte_per_call;  // small enough for the byte-per-call decoder
};

Bytes all_byte_values() {
  Bytes bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

Bytes runs() {
  Bytes bytes;
  bytes.insert(bytes.end(), 5000, ' ');
  // More zeros than a 16-bit buffer size can express, so the run has to continue across output
  // buffers in the transfer loop.
  bytes.insert(bytes.end(), 70000, 0);
  // Alternating bytes repeat at distance 2, unlike the single-byte runs around them, which repeat
  // at distance 1.
  for (int i = 0; i < 3000; ++i) bytes.push_back(i % 2 ? 'a' : 'b');
  bytes.insert(bytes.end(), 61, 0xFF);
  return bytes;
}

Bytes small_runs() {
  Bytes bytes(200, ' ');
  bytes.insert(bytes.end(), 300, 'x');
  bytes.push_back('y');
  bytes.insert(bytes.end(), 59, 'x');
  return bytes;
}

// The build's sample content: text and binary members of the deliverables.
Bytes text_sample() { return sample_data({"QAV72TXT"}, 40000); }
Bytes mixed_sample() { return sample_data({"QAV72DOC", "QAV72UTL"}, 700000); }

// A function-local static is built on first use, so the suite's instantiation can ask for the size
// during static initialization whatever the order.
const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"empty", [] { return Bytes{}; }, true},
      {"one_byte", [] { return Bytes{0x41}; }, true},
      {"one_space", [] { return Bytes{' '}; }, true},
      {"all_byte_values", all_byte_values, true},
      {"leading_spaces", [] { return from_text("      spaces come first   and again      "); },
       true},
      {"small_runs", small_runs, true},
      {"runs", runs, false},
      {"text", text_sample, false},
      {"text_small", [] { return sample_data({"QAV72DOC"}, 9000); }, true},
      {"random", [] { return random_bytes(200000, 256, 1); }, false},
      {"random_small", [] { return random_bytes(3000, 256, 2); }, true},
      {"small_alphabet", [] { return random_bytes(20000, 4, 3); }, true},
      {"mixed", mixed_sample, false},
      // Over a megabyte: the best level's parse runs in several blocks.
      {"all_samples",
       [] {
         return sample_data({"QAV72UTL", "QAV72DOC", "QAV72TXT", "QAV72EXE"}, 1500000);
       },
       false},
  };
  return list;
}

// The parameters are an index into cases() and a compression level.
class Method11RoundTrip : public testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(Method11RoundTrip, DecodesToTheInput) {
  const Case& c = cases()[std::get<0>(GetParam())];
  const int level = std::get<1>(GetParam());
  const Bytes input = c.make();
  // Keeps the case meaningful: with less than 1 MiB of sample content it would still pass, but
  // without covering a parse in several blocks.
  if (std::string(c.name) == "all_samples") {
    ASSERT_GT(input.size(), 1u << 20);
  }
  const Bytes packed = method11_encode(input, level);
  // Two bytes of entry count and one of entry width come before the table, which needs at least
  // one byte more.
  ASSERT_GE(packed.size(), 4u);
  {
    SCOPED_TRACE("transfer loop, 64 KB chunks");
    expect_round_trip(decode_like_transfer(packed, input), input, packed);
  }
  if (c.byte_per_call) {
    SCOPED_TRACE("one byte per call, 61-byte windows");
    expect_round_trip(decode_byte_per_call(packed), input, packed);
    SCOPED_TRACE("small buffers");
    expect_round_trip(decode_like_transfer(packed, input, SMALLEST_BUFFER_SIZE), input, packed);
  }
}

// Range leaves out its end, so the indexes run from 0 to 13. With three levels that makes 42
// tests.
INSTANTIATE_TEST_SUITE_P(
    AllLevels, Method11RoundTrip,
    testing::Combine(testing::Range<std::size_t>(0, cases().size()),
                     testing::Values(METHOD11_FASTEST, METHOD11_DEFAULT_LEVEL, METHOD11_BEST)),
    [](const testing::TestParamInfo<Method11RoundTrip::ParamType>& param_info) {
      // GoogleTest wants unique names of letters, digits and underscores, so case names in the
      // list must keep to those characters and not repeat.
      return std::string(cases()[std::get<0>(param_info.param)].name) + "_level" +
             std::to_string(std::get<1>(param_info.param));
    });

TEST(Method11Encoder, LevelsOutsideTheRangeAreClamped) {
  const Bytes input = sample_data({"QAV72DOC"}, 12000);
  EXPECT_EQ(method11_encode(input, 0), method11_encode(input, METHOD11_FASTEST));
  EXPECT_EQ(method11_encode(input, 99), method11_encode(input, METHOD11_BEST));
}

TEST(Method11Encoder, CompressesTextAndBarelyGrowsRandomData) {
  const Bytes text = text_sample();
  ASSERT_GT(text.size(), 30000u);
  const std::size_t fastest = method11_encode(text, METHOD11_FASTEST).size();
  const std::size_t normal = method11_encode(text, METHOD11_DEFAULT_LEVEL).size();
  const std::size_t best = method11_encode(text, METHOD11_BEST).size();
  EXPECT_LT(best, text.size() * 37 / 100);
  EXPECT_LE(best, normal);
  EXPECT_LE(normal, fastest);

  const Bytes random = random_bytes(100000, 256, 4);
  for (int level : {METHOD11_FASTEST, METHOD11_BEST}) {
    // For 100000 bytes the limit is 100000 + 500 + 800 = 101300. The fixed 800 leaves room for the
    // largest table: 628 entries of 10 bits are 785 bytes, plus 3 bytes in front.
    EXPECT_LT(method11_encode(random, level).size(), random.size() + random.size() / 200 + 800)
        << "level " << level;
  }
}

// Bit reader for the table check: least significant bit first.
struct BitReader {
  const Bytes& bytes;
  std::size_t bit = 0;
  // The first bit read becomes bit 0 of the value, so taking 3 bits from a byte 0x05 gives 5.
  // Reading beyond the data throws through at() instead of returning stray bits.
  unsigned take(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      value |= ((bytes.at(bit / 8) >> (bit % 8)) & 1u) << i;
    }
    return value;
  }
};

// Checks the layout of the packed data's table and returns the code length of each leaf symbol.
std::vector<int> check_table(const Bytes& packed) {
  // Zero means that the symbol has no leaf; real depths start at 1.
  std::vector<int> depth_of_symbol(512, 0);
  EXPECT_GE(packed.size(), 4u);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
  // short data needs its own way out before the header bytes are read.
  if (packed.size() < 4) return depth_of_symbol;
  const unsigned count = packed[0] | (packed[1] << 8);
  const int width = packed[2];
  EXPECT_GE(count, 2u);
  // 315 symbols, 0 to 314, give at most 2 * 315 - 2 = 628 entries.
  EXPECT_LE(count, 628u);
  EXPECT_EQ(count % 2, 0u);
  BitReader reader{packed, 24};
  std::vector<unsigned> table(count);
  for (auto& entry : table) entry = reader.take(width);
  const unsigned largest = *std::max_element(table.begin(), table.end());
  EXPECT_EQ(width, std::bit_width(largest)) << "entry width is the largest entry's bit length";

  unsigned leaves = 0;
  std::vector<int> targeted(count, 0);
  for (unsigned i = 0; i < count; ++i) {
    // Values from count upward are leaves for symbol value - count; smaller ones are the index of
    // another pair. In a table of 2 entries, 258 is the leaf of symbol 256.
    if (table[i] >= count) {
      ++leaves;
      EXPECT_LE(table[i] - count, 314u) << "leaf of an unknown symbol";
    } else {
      EXPECT_EQ(table[i] % 2, 0u) << "pointer at " << i << " is odd";
      // Clearing the low bit gives the start of the entry's own pair, so a pointer at index 7 must
      // be below 6. Pointers that only go down cannot form a loop.
      EXPECT_LT(table[i], i & ~1u) << "pointer at " << i << " does not point below its pair";
      ++targeted[table[i]];
    }
  }
  // A binary tree with n leaves has n - 1 branching nodes, and each takes a pair of entries.
  EXPECT_EQ(count, 2 * leaves - 2);
  // One pointer per pair, except the root's, means that no pair is shared or unreachable.
  for (unsigned pair = 0; pair + 2 < count; pair += 2) {
    EXPECT_EQ(targeted[pair], 1) << "pair " << pair << " has " << targeted[pair] << " pointers";
  }
  EXPECT_EQ(targeted[count - 2], 0) << "the root pair is last";

  // Depth of every leaf, walking down from the root.
  std::vector<std::pair<unsigned, int>> pending{{count - 2, 1}};
  // Entries of the root pair are one bit deep, hence the starting depth of 1. The order of the
  // walk does not matter.
  while (!pending.empty()) {
    const auto [pair, depth] = pending.back();
    pending.pop_back();
    for (unsigned b = 0; b < 2; ++b) {
      const unsigned entry = table[pair + b];
      if (entry >= count) {
        EXPECT_EQ(depth_of_symbol[entry - count], 0) << "symbol " << entry - count << " twice";
        depth_of_symbol[entry - count] = depth;
      } else if (entry < pair) {
        pending.push_back({entry, depth + 1});
      }
    }
  }
  EXPECT_NE(depth_of_symbol[256], 0) << "the end symbol has a leaf";
  return depth_of_symbol;
}

TEST(Method11Encoder, TableFollowsTheLayoutRules) {
  const std::vector<Bytes> inputs = {
      Bytes{},       Bytes{0x41}, Bytes(1000, 0x41), all_byte_values(), random_bytes(30000, 256, 5),
      text_sample(), runs(),
  };
  for (const Bytes& input : inputs) {
    for (int level : {METHOD11_FASTEST, METHOD11_BEST}) {
      SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes, level " +
                   std::to_string(level));
      const std::vector<int> depths = check_table(method11_encode(input, level));
      // Depth in the tree is code length, so this holds the encoder to codes of at most 15 bits.
      EXPECT_LE(*std::max_element(depths.begin(), depths.end()), 15);
    }
  }
}

TEST(Method11Encoder, EmptyInputGivesTheEndSymbolAndAPartnerLeaf) {
  const Bytes packed = method11_encode({}, METHOD11_DEFAULT_LEVEL);
  // That is 24 + 18 + 1 = 43 bits, rounded up to 6 bytes.
  EXPECT_EQ(packed.size(), 6u);  // count, width, two 9-bit entries, one code bit
  const std::vector<int> depths = check_table(packed);
  // A pair has two entries even when one symbol is used, so the end symbol gets a one-bit code and
  // the other entry holds a partner.
  EXPECT_EQ(depths[256], 1);
}

TEST(Method11Parse, MatchesReachIntoTheSpacesBeforeTheMember) {
  // Any match at the first byte copies from the spaces.
  const Bytes input = from_text(std::string(40, ' ') + "indented");
  for (auto mode :
       {method11::ParseMode::greedy, method11::ParseMode::lazy, method11::ParseMode::optimal}) {
    const std::vector<method11::Sequence> sequences = method11::parse(input, mode);
    ASSERT_FALSE(sequences.empty());
    // No literals before the first match puts the match at byte 0, where the only data to copy
    // lies before the member.
    EXPECT_EQ(sequences[0].literals, 0u);
    EXPECT_GE(sequences[0].length, 3u);
  }
}

// Cost of an optimal unlimited code, by merging the two lightest weights until one is left.
std::uint64_t huffman_cost(const std::vector<std::uint64_t>& weights) {
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap;
  for (std::uint64_t w : weights) {
    // Unused symbols get no code and must not take part in the merging.
    if (w != 0) heap.push(w);
  }
  std::uint64_t cost = 0;
  while (heap.size() > 1) {
    const std::uint64_t a = heap.top();
    heap.pop();
    const std::uint64_t b = heap.top();
    heap.pop();
    // Merging puts one more bit on each code below the new node, which costs the sum of their
    // weights. Five weights of 1 merge to 2, 2, 3 and 5, a cost of 12: three codes of 2 bits and
    // two of 3.
    cost += a + b;
    heap.push(a + b);
  }
  return cost;
}

TEST(LimitedCodeLengths, OptimalCompleteAndWithinTheLimit) {
  // Fibonacci weights give the deepest Huffman tree: 30 of them need codes of up to 29 bits. That
  // exceeds the limit of 15 but not 31.
  std::vector<std::uint64_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::mt19937 random(6);
  std::vector<std::uint64_t> mixed(315);
  // A third or so of the weights are zero, to mix unused symbols in among the used ones.
  for (auto& w : mixed) w = random() % 3 == 0 ? 0 : random() % 10000;
  const std::vector<std::vector<std::uint64_t>> weight_sets = {
      {5, 0, 0}, {3, 7}, {1, 1, 1, 1, 1}, fibonacci, mixed};

  for (const auto& weights : weight_sets) {
    for (int limit : {15, 31}) {
      const std::vector<std::uint8_t> lengths = limited_code_lengths(weights, limit);
      ASSERT_EQ(lengths.size(), weights.size());
      std::uint64_t cost = 0;
      double kraft = 0;
      int used = 0;
      for (std::size_t s = 0; s < weights.size(); ++s) {
        EXPECT_EQ(lengths[s] == 0, weights[s] == 0) << "symbol " << s;
        EXPECT_LE(lengths[s], limit);
        cost += weights[s] * lengths[s];
        if (lengths[s] != 0) {
          // A code of n bits takes up 2^-n of the code space. These sums are exact in a double at
          // such lengths, so comparing with == below is sound.
          kraft += std::ldexp(1.0, -lengths[s]);
          ++used;
        }
      }
      // A lone symbol still gets a one-bit code, which fills half the space. The cost check is
      // skipped as well, since huffman_cost merges nothing and returns 0.
      if (used == 1) {
        EXPECT_EQ(kraft, 0.5);
        continue;
      }
      EXPECT_EQ(kraft, 1.0) << "the code is complete";
      if (limit == 31) {
        EXPECT_EQ(cost, huffman_cost(weights)) << "no limit: Huffman's cost";
      }
    }
  }
  const std::vector<std::uint8_t> limited = limited_code_lengths(fibonacci, 15);
  // Reaching exactly 15 shows that the limit really cut these codes short.
  EXPECT_EQ(*std::max_element(limited.begin(), limited.end()), 15);
}

}  // namespace
