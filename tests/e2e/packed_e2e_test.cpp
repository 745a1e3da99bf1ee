// Packed members end to end: method 10 members made by the packer's encoder, extracted by the
// built extractor as a process, and in-process with the smallest buffers the memory plan gives.
#include <gtest/gtest.h>

#include "packer/method10_encoder.h"
#include "tests/driver/in_process_run.h"
#include "tests/e2e/e2e_run.h"

namespace {

Bytes sample_text(std::size_t count) {
  static const char* words[] = {"archive ", "member ",  "header ", "record ", "the ",
                                "of ",      "extract ", "\r\n",    "data ",   "path "};
  std::string text;
  std::uint32_t x = 7;
  while (text.size() < count) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 10];
  }
  text.resize(count);
  return bytes_of(text);
}

// Text, binary noise and long runs (the 0x90 stage), in members larger than one buffer.
std::vector<std::pair<std::string, Bytes>> samples() {
  Bytes runs(70000, 0x90);
  for (std::size_t i = 0; i < runs.size(); i += 997) runs[i] = static_cast<std::uint8_t>(i);
  return {{"TEXT.TXT", sample_text(200000)},
          {"NOISE.BIN", pattern_bytes(30000, 5)},
          {"RUNS.BIN", runs},
          {"EMPTY.TXT", {}}};
}

void add_method10(ArchiveBuilder& archive, const std::string& name, const Bytes& data) {
  const Bytes packed = method10_encode(data);
  archive.member(make_header(name, METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(data.size()), crc_of(data)),
                 packed);
}

TEST(PackedMembers, Method10MembersAreExtracted) {
  ArchiveBuilder archive;
  std::string expected;
  for (const auto& [name, data] : samples()) {
    add_method10(archive, name, data);
    expected += finished_line(name);
  }
  archive.end_marker().final_record();
  Deliverable d;
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
  for (const auto& [name, data] : samples()) EXPECT_EQ(d.file(name), data) << name;
}

TEST(PackedMembers, SmallestBuffersGiveTheSameFiles) {
  ArchiveBuilder archive;
  for (const auto& [name, data] : samples()) add_method10(archive, name, data);
  archive.end_marker().final_record();
  InProcessRun run(archive.bytes());
  run.dos->set_conventional_memory(0x400 + 2514 + 878);  // a 1,024-byte input buffer
  EXPECT_EQ(run.run(), 0);
  for (const auto& [name, data] : samples()) EXPECT_EQ(run.file(name), data) << name;
}

TEST(PackedMembers, DamagedPackedDataIsCaughtByTheCrc) {
  const Bytes data = sample_text(50000);
  Bytes packed = method10_encode(data);
  for (std::size_t i = 100; i < packed.size(); i += 1000) packed[i] ^= 0x5A;
  ArchiveBuilder archive;
  archive.member(make_header("BAD.TXT", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(data.size()), crc_of(data)),
                 packed);
  archive.stored("GOOD.TXT", bytes_of("good"));
  archive.end_marker().final_record();
  Deliverable d;
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.starts_with("Expanding BAD.TXT" + bar_start())) << r.out;
  EXPECT_TRUE(r.out.ends_with("CRC mismatch, file damaged.\r\n" + finished_line("GOOD.TXT")));
  EXPECT_FALSE(d.exists("BAD.TXT"));
}

}  // namespace
