// The member header reader: the validity test's boundaries, and read errors met by the pre-scan
// and the member loop.
#include "archive/header_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/run_state.h"
#include "tests/driver/in_process_run.h"

namespace {

TEST(HeaderIsValid, Boundaries) {
  const struct {
    std::uint8_t marker;
    std::uint8_t method;
    std::uint32_t packed_size;
    std::uint32_t unpacked_size;
    bool valid;
  } cases[] = {
      {0x1A, 2, 0, 0, true},
      {0x1B, 2, 0, 0, false},
      {0x00, 0, 0, 0, false},
      {0x1A, 1, 0, 0, true},
      {0x1A, 11, 0, 0, true},
      {0x1A, 12, 0, 0, false},
      {0x1A, 255, 0, 0, false},
      {0x1A, 2, 0x7FFFFFFF, 0, true},
      {0x1A, 2, 0x80000000, 0, false},
      {0x1A, 2, 0xFFFFFFFF, 0, false},
      {0x1A, 2, 0, 0x01CAFFFF, true},
      {0x1A, 2, 0, 0x01CB0000, false},
      {0x1A, 2, 0, 0xFFFFFFFF, false},
      {0x1A, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},  // an end marker: nothing else is looked at
  };
  for (const auto& c : cases) {
    MemberHeader header = make_header("X", c.method, c.packed_size, c.unpacked_size, 0);
    header.marker = c.marker;
    EXPECT_EQ(header_is_valid(header), c.valid)
        << int(c.marker) << " " << int(c.method) << " " << c.packed_size << " " << c.unpacked_size;
  }
}

TEST(ClearHeader, ShortReadsPassOnlyAsEndMarkers) {
  reset_run_state();
  clear_header();
  EXPECT_FALSE(header_is_valid(run_state.member_header));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&run_state.member_header);
  EXPECT_EQ(bytes[0], 0x00);
  for (std::size_t i = 1; i < sizeof(MemberHeader); ++i) EXPECT_EQ(bytes[i], 0xFF);
  // Any one byte read: only the marker, still invalid.
  run_state.member_header.marker = MEMBER_MARKER;
  EXPECT_FALSE(header_is_valid(run_state.member_header));
  // The two bytes of an end marker.
  run_state.member_header.method = METHOD_END;
  EXPECT_TRUE(header_is_valid(run_state.member_header));
  // A cut member header keeps 0xFF in its size bytes.
  run_state.member_header.method = METHOD_STORED;
  EXPECT_FALSE(header_is_valid(run_state.member_header));
}

TEST(HeaderReader, ReadErrorInThePreScanStillLetsTheFirstMemberThrough) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("first"));
  archive.stored("B.TXT", bytes_of("second"));
  archive.end_marker().final_record();
  InProcessRun run(archive.bytes());
  run.dos->fault = [](TestDos::Call call, unsigned index) -> std::uint16_t {
    return call == TestDos::Call::read_file && index == 0 ? 30 : 0;
  };
  EXPECT_EQ(run.run(), 7);
  // The records are then looked for one byte into the first header: a damaged record, and no
  // 0xFE that is taken before the end of the file.
  EXPECT_EQ(run.console(), "Disk Error\r\nWarning!  Encountered bad archive header!\r\n" +
                               finished_line(run.target("A.TXT")));
  EXPECT_TRUE(run.exists("A.TXT"));
  EXPECT_FALSE(run.exists("B.TXT"));
}

TEST(HeaderReader, ReadErrorInTheMemberLoopEndsTheRun) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("first"));
  archive.stored("B.TXT", bytes_of("second"));
  archive.end_marker().final_record();
  InProcessRun run(archive.bytes());
  // Reads: pre-scan 3 headers and 1 record header; member loop: header A, data A, header B.
  run.dos->fault = [](TestDos::Call call, unsigned index) -> std::uint16_t {
    return call == TestDos::Call::read_file && index == 6 ? 31 : 0;
  };
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.console(), finished_line(run.target("A.TXT")) + "Disk Error\r\n");
  EXPECT_FALSE(run.exists("B.TXT"));
}

TEST(HeaderReader, DiskFullStopsTheRunAndRemovesTheMember) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", pattern_bytes(3000));
  archive.stored("B.TXT", bytes_of("second"));
  archive.end_marker().final_record();
  InProcessRun run(archive.bytes());
  run.dos->write_capacity = 1000;
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.console(),
            "Expanding " + run.target("A.TXT") + bar_start() + "Disk full or write error\r\n");
  EXPECT_FALSE(run.exists("A.TXT"));
  EXPECT_FALSE(run.exists("B.TXT"));
}

}  // namespace
