// The method 10 encoder against the extractor's decoder: round trips through the extractor's
// transfer loop (and one byte per call), on made-up data and the build's sample content, with the
// stream model's counts showing that the dictionary filled and the layouts switched; and the
// run-length stream and packed bytes that the format fixes for small inputs.
#include "packer/method10_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoders/method10.h"
#include "inspect/member_reader.h"
#include "packer/method10_runs.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/method10_stream.h"
#include "tests/support/paths.h"
#include "tests/support/sample_data.h"

namespace {

Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Words drawn from a small vocabulary: text with the repetition LZW lives on.
Bytes text_bytes(std::size_t count, std::uint32_t seed) {
  static const char* const words[] = {"the ",  "archive ", "member ",  "is ",      "stored ",
                                      "with ", "method ",  "ten, ",    "and ",     "its ",
                                      "CRC ",  "of ",      "sixteen ", "bits\r\n", "a "};
  std::mt19937 generator(seed);
  std::string text;
  while (text.size() < count) text += words[generator() % std::size(words)];
  text.resize(count);
  return bytes_of(text);
}

struct Decoded {
  Bytes bytes;
  bool finished = false;
  Method10Events events{};
};

// Decodes a member through the extractor's transfer loop with input and output buffers of
// buffer_size bytes.
Decoded decode_like_transfer(const Bytes& packed, const Bytes& input, std::uint16_t buffer_size) {
  const MemberHeader header =
      make_header("M10", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                  static_cast<std::uint32_t>(input.size()), crc_of(input));
  Decoded result;
  const DecodeResult decoded =
      decode_member(header, packed,
                    [&](std::span<const std::uint8_t> piece) {
                      result.bytes.insert(result.bytes.end(), piece.begin(), piece.end());
                    },
                    {buffer_size, buffer_size, {}});
  result.finished = decoded.good && decoded.consumed == packed.size();
  result.events = Method10Stream::read(packed).events();
  return result;
}

// Decodes a member one packed byte per call into one-byte windows. `final` is never set, so the
// member can only end at its end code, and that must lie in its last byte.
Decoded decode_byte_by_byte(const Bytes& packed) {
  Decoded result;
  Bytes work(WORK_AREA_SIZE);
  method10_init(work.data());
  std::size_t position = 0;
  int idle_calls = 0;
  while (!result.finished && position < packed.size() && idle_calls < 4) {
    const std::uint8_t byte = packed[position];
    std::uint8_t out = 0;
    std::uint16_t consumed = 1;
    std::uint16_t produced = 1;
    result.finished = method10_decode(&byte, consumed, &out, produced, work.data(), 0);
    if (produced == 1) result.bytes.push_back(out);
    position += consumed;
    idle_calls = consumed == 0 && produced == 0 ? idle_calls + 1 : 0;
  }
  EXPECT_EQ(position, packed.size()) << "the end code is not in the last packed byte";
  result.events = Method10Stream::read(packed).events();
  return result;
}

// Checks a decoded member against the input; every code the encoder wrote must have been an
// assigned entry with an intact chain, and the member must have ended at its end code.
void expect_decoded(const Decoded& decoded, const Bytes& input) {
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.events.end_codes, 1u);
  EXPECT_EQ(decoded.events.unassigned_codes, 0u);
  EXPECT_EQ(decoded.events.broken_strings, 0u);
  ASSERT_EQ(decoded.bytes.size(), input.size());
  const auto mismatch = std::mismatch(input.begin(), input.end(), decoded.bytes.begin());
  EXPECT_TRUE(mismatch.first == input.end())
      << "first difference at byte " << (mismatch.first - input.begin());
}

// Encodes `input` and decodes it with the largest and the smallest buffers of the transfer loop;
// returns what its codes make a decoder do, as the stream model counts it.
Method10Events expect_round_trip(const Bytes& input, Bytes* packed_out = nullptr) {
  const Bytes packed = method10_encode(input);
  const Decoded large = decode_like_transfer(packed, input, LARGEST_BUFFER_SIZE);
  expect_decoded(large, input);
  expect_decoded(decode_like_transfer(packed, input, SMALLEST_BUFFER_SIZE), input);
  if (packed_out != nullptr) *packed_out = packed;
  return large.events;
}

void expect_round_trip_byte_by_byte(const Bytes& input) {
  expect_decoded(decode_byte_by_byte(method10_encode(input)), input);
}

struct StreamCase {
  const char* name;
  Bytes input;
  Bytes stream;
};

TEST(Method10Runs, CodesLiteralMarkersAndRunsOfTheByteDeliveredLast) {
  const Bytes a300 = repeated('A', 300);
  const StreamCase cases[] = {
      {"plain bytes", bytes_of("AB"), bytes_of("AB")},
      {"a literal marker", {0x90}, {0x90, 0x00}},
      {"two copies stay bytes", bytes_of("AAA"), bytes_of("AAA")},
      {"three copies become a run", bytes_of("AAAA"), {'A', 0x90, 4}},
      {"the longest run", repeated('A', 255), {'A', 0x90, 255}},
      {"a run over 255", a300, {'A', 0x90, 255, 0x90, 46}},
      {"one copy behind the longest run", repeated('A', 256), {'A', 0x90, 255, 'A'}},
      {"a run of markers", repeated(0x90, 3), {0x90, 0, 0x90, 0, 0x90, 0}},
      {"markers first, no byte to repeat",
       joined({repeated(0x90, 2), repeated('B', 5)}),
       {0x90, 0, 0x90, 0, 'B', 0x90, 5}},
      {"a run after a literal marker repeats the byte before it",
       joined({bytes_of("A"), {0x90}, bytes_of("AAAA")}),
       {'A', 0x90, 0, 0x90, 5}},
      {"a count that is itself 0x90", repeated('C', 144), {'C', 0x90, 0x90}},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(method10_encode_runs(c.input), c.stream) << c.name;
  }
}

TEST(Method10Encoder, PackedBytesOfSmallInputsAreThoseTheFormatFixes) {
  // The empty member is one end code with a 1-bit field; two flagged literals, entry 1, the end
  // code; six equal bytes as a literal, a marker and a count, the end code with a 2-bit field.
  EXPECT_EQ(method10_encode({}), Bytes({0x01}));
  EXPECT_EQ(method10_encode(bytes_of("AB")), Bytes({0x82, 0x08, 0x05}));
  EXPECT_EQ(method10_encode(bytes_of("AAAAAA")), Bytes({0x82, 0x40, 0x32, 0x08}));
}

struct RoundTripCase {
  const char* name;
  Bytes input;
};

std::vector<RoundTripCase> small_cases() {
  Bytes all_values(256);
  for (int i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
  Bytes long_runs;
  for (int value = 255; value >= 0; value -= 15) {
    const Bytes run = repeated(static_cast<std::uint8_t>(value), 250 + 7 * value);
    long_runs.insert(long_runs.end(), run.begin(), run.end());
  }
  Bytes marker_mix;
  std::mt19937 generator(5);
  for (int i = 0; i < 20000; ++i) {
    // markers, zeros, small counts and their repetitions, in runs of random length
    static const std::uint8_t alphabet[] = {0x90, 0x90, 0x00, 0x01, 0x02, 0x05, 'A'};
    const Bytes run = repeated(alphabet[generator() % std::size(alphabet)], 1 + generator() % 6);
    marker_mix.insert(marker_mix.end(), run.begin(), run.end());
  }
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"one marker", {0x90}},
      {"one 0xFF", {0xFF}},
      {"all byte values", all_values},
      {"all byte values, twice each and backwards",
       joined({all_values, all_values, Bytes(all_values.rbegin(), all_values.rend())})},
      {"a long run", repeated('A', 100000)},
      {"a long run of markers", repeated(0x90, 5000)},
      {"runs of many values, all over 255", long_runs},
      {"markers, zeros and small counts", marker_mix},
      {"text", text_bytes(40000, 1)},
      {"random", random_bytes(20000, 2)},
  };
}

TEST(Method10Encoder, RoundTripsThroughTheTransferLoop) {
  for (const RoundTripCase& c : small_cases()) {
    SCOPED_TRACE(c.name);
    expect_round_trip(c.input);
  }
}

TEST(Method10Encoder, RoundTripsOneByteAtATime) {
  for (const RoundTripCase& c : small_cases()) {
    SCOPED_TRACE(c.name);
    expect_round_trip_byte_by_byte(c.input);
  }
}

TEST(Method10Encoder, KeepsUpWithTheReclaimSearchOnceTheDictionaryIsFull) {
  // Random bytes fill the dictionary after some 8000 codes; from then on every code's entry
  // replaces an old one.
  const Bytes input = random_bytes(400000, 3);
  const Method10Events events = expect_round_trip(input);
  EXPECT_GT(events.reclaim_searches, 300000u);
  // Text after that: strings built on reclaimed entries, in the plain layout.
  const Bytes mixed = joined({random_bytes(60000, 4), text_bytes(300000, 5)});
  const Method10Events mixed_events = expect_round_trip(mixed);
  EXPECT_GT(mixed_events.reclaim_searches, 30000u);
  EXPECT_GE(mixed_events.switches_to_plain, 1u);
}

TEST(Method10Encoder, FollowsTheLayoutToPlainAndBack) {
  // Text is coded mostly by entry references (the plain layout), random bytes mostly by literals
  // (the flagged layout); alternating them switches back and forth.
  Bytes input;
  for (std::uint32_t part = 0; part < 3; ++part) {
    input = joined({input, text_bytes(30000, 10 + part), random_bytes(3000, 20 + part)});
  }
  const Method10Events events = expect_round_trip(input);
  EXPECT_GE(events.switches_to_plain, 3u);
  EXPECT_GE(events.switches_to_flagged, 3u);
  expect_round_trip_byte_by_byte(input);
}

TEST(Method10Encoder, RoundTripsTheSampleContent) {
  // Every member file of the six deliverables: prose, tables and binary data of varied sizes.
  std::size_t files = 0;
  for (const auto& deliverable :
       std::filesystem::directory_iterator(test_paths::binary_dir() + "/deliverables/content")) {
    for (const auto& file : std::filesystem::directory_iterator(deliverable.path())) {
      SCOPED_TRACE(file.path().string());
      const Bytes input = read_file_bytes(file.path());
      expect_round_trip(input);
      if (input.size() < 20000) expect_round_trip_byte_by_byte(input);
      ++files;
    }
  }
  EXPECT_GE(files, 60u);
  // Prose that is not even cut down to 60% means the dictionary is not being used.
  const Bytes prose = sample_data({"QAV72TXT"}, 200000);
  EXPECT_LT(method10_encode(prose).size(), prose.size() * 6 / 10);
}

TEST(Method10Encoder, RoundTripsAllTheSampleContentAsOneMember) {
  // Over a megabyte of text and binary data in turns: the dictionary fills and is reclaimed, and
  // the layout follows the data both ways.
  const Bytes input =
      sample_data({"QAV72UTL", "QAV72DOC", "QAV72TXT", "QAV72EXE", "QAV7MRK"}, 3'000'000);
  ASSERT_GT(input.size(), 1'000'000u);
  const Method10Events events = expect_round_trip(input);
  EXPECT_GT(events.reclaim_searches, 100000u);
  EXPECT_GE(events.switches_to_plain, 1u);
  EXPECT_GE(events.switches_to_flagged, 1u);
}

}  // namespace
