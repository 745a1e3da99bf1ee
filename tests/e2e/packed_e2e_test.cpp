// Packed members end to end: method 10 members made by the packer's encoder and method 11 members
// from the test stream builder, extracted by the built extractor as a process, and in-process with
// the smallest buffers the memory plan gives.
#include <gtest/gtest.h>

#include <functional>

#include "packer/method10_encoder.h"
#include "tests/driver/console_lines.h"
#include "tests/e2e/e2e_run.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_plan.h"
#include "tests/support/method11_stream.h"

namespace {

using m11test::code_table;
using m11test::flat_codes;
using m11test::long_match_codes;
using m11test::random_stream;
using m11test::Stream;

// Builds the same text for the same count on each call, since the generator starts from a fixed
// seed. The expected contents can therefore be rebuilt later instead of being kept.
Bytes sample_text(std::size_t count) {
  static const char* words[] = {"archive ", "member ",  "header ", "record ", "the ",
                                "of ",      "extract ", "\r\n",    "data ",   "path "};
  std::string text;
  std::uint32_t x = 7;
  while (text.size() < count) {
    // Unsigned arithmetic wraps modulo 2^32. The word is picked from the upper half because the
    // low bits of such a generator repeat quickly. From 7 the first x is 3429651764, x >> 16 is
    // 52332, and 52332 % 10 picks "header ".
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 10];
  }
  // The last word may overshoot, so it is cut to give exactly count bytes.
  text.resize(count);
  return bytes_of(text);
}

// Text, binary noise and long runs (the 0x90 stage), in members larger than one buffer.
std::vector<std::pair<std::string, Bytes>> samples() {
  Bytes runs(70000, 0x90);
  // Breaks the run at 0, 997, 1994 and so on with the low byte of the index (997 gives 0xE5),
  // leaving stretches of 996 bytes of 0x90 between the breaks.
  for (std::size_t i = 0; i < runs.size(); i += 997) runs[i] = static_cast<std::uint8_t>(i);
  return {{"TEXT.TXT", sample_text(200000)},
          {"NOISE.BIN", pattern_bytes(30000, 5)},
          {"RUNS.BIN", runs},
          {"EMPTY.TXT", {}}};
}

// Encodes first because the header carries the packed size; the CRC is taken over the unpacked
// data.
void add_method10(ArchiveBuilder& archive, const std::string& name, const Bytes& data) {
  const Bytes packed = method10_encode(data);
  archive.member(make_header(name, METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(data.size()), crc_of(data)),
                 packed);
}

void add_method11(ArchiveBuilder& archive, const std::string& name, const Stream& stream) {
  const Bytes packed = stream.bytes();
  const Bytes& data = stream.expected();
  archive.member(make_header(name, METHOD_11, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(data.size()), crc_of(data)),
                 packed);
}

// Called anew for the archive and for each check, so equal arguments must yield equal streams.
std::vector<std::pair<std::string, Stream>> method11_samples() {
  return {{"LONG11.BIN", random_stream(code_table(long_match_codes()), 150000, 3, 255)},
          {"FLAT11.BIN", random_stream(code_table(flat_codes()), 90000, 4)}};
}

// Both packed methods and stored members in one archive.
Bytes mixed_archive() {
  ArchiveBuilder archive;
  // This order of members is also the order of the console lines that BothMethodsAreExtracted
  // expects.
  for (const auto& [name, data] : samples()) add_method10(archive, name, data);
  for (const auto& [name, stream] : method11_samples()) add_method11(archive, name, stream);
  archive.stored("STORED.TXT", sample_text(1000));
  archive.end_marker().final_record();
  return archive.bytes();
}

// Takes the file reader as a callback, so the process run and the in-process run are held to the
// same contents.
void expect_files(const std::function<Bytes(const std::string&)>& file) {
  for (const auto& [name, data] : samples()) EXPECT_EQ(file(name), data) << name;
  for (const auto& [name, stream] : method11_samples()) {
    EXPECT_EQ(file(name), stream.expected()) << name;
  }
  EXPECT_EQ(file("STORED.TXT"), sample_text(1000));
}

TEST(PackedMembers, BothMethodsAreExtracted) {
  std::string expected;
  for (const auto& [name, data] : samples()) expected += finished_line(name);
  for (const auto& [name, stream] : method11_samples()) expected += finished_line(name);
  expected += finished_line("STORED.TXT");
  Deliverable d;
  const ProcessResult r = d.run(mixed_archive());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
  expect_files([&](const std::string& name) { return d.file(name); });
}

TEST(PackedMembers, SmallestBuffersGiveTheSameFiles) {
  InProcessRun run(mixed_archive());
  // Must come before run(), which then has to work within this memory.
  run.dos->set_conventional_memory(SMALLEST_BUFFERS_MEMORY);  // a 1,024-byte input buffer
  EXPECT_EQ(run.run(), 0);
  expect_files([&](const std::string& name) { return run.file(name); });
}

TEST(PackedMembers, DamagedPackedDataIsCaughtByTheCrc) {
  const Bytes data = sample_text(50000);
  Bytes packed = method10_encode(data);
  // XOR with a nonzero value changes each byte it touches, and the length stays the same, so the
  // next member still begins where the header's packed size says.
  for (std::size_t i = 100; i < packed.size(); i += 1000) packed[i] ^= 0x5A;
  ArchiveBuilder archive;
  // The CRC is that of the undamaged text, so wrongly decoded output fails to match it.
  archive.member(make_header("BAD.TXT", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(data.size()), crc_of(data)),
                 packed);
  archive.stored("GOOD.TXT", bytes_of("good"));
  archive.end_marker().final_record();
  Deliverable d;
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.exit_code, 1);
  // Only the start and end of the output are compared, leaving the progress shown between them
  // open.
  EXPECT_TRUE(r.out.starts_with("Expanding BAD.TXT" + bar_start())) << r.out;
  EXPECT_TRUE(r.out.ends_with("CRC mismatch, file damaged.\r\n" + finished_line("GOOD.TXT")));
  EXPECT_FALSE(d.exists("BAD.TXT"));
}

}  // namespace
