// The member header reader: the validity test's boundaries, and read errors met by the pre-scan
// and the member loop.
#include "archive/header_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/run_state.h"
#include "tests/driver/console_lines.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_plan.h"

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
  clear_header(run_state.member_header);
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
  // The pre-scan's read of the first header, on the first opening of the own file.
  run.dos->fault = TestDos::fail_at(
      {TestDos::Call::read_file, run.self_path(), 0, InProcessRun::IMAGE_SIZE, 0}, 30);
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
  const auto b_header = static_cast<std::uint32_t>(InProcessRun::IMAGE_SIZE + archive.size());
  archive.stored("B.TXT", bytes_of("second"));
  archive.end_marker().final_record();
  InProcessRun run(archive.bytes());
  // The member loop's read of B's header, on the second opening of the own file.
  run.dos->fault =
      TestDos::fail_at({TestDos::Call::read_file, run.self_path(), 1, b_header, 0}, 31);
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

// The scan reads through the 1,024-byte input buffer of a small memory: candidates whose tail runs
// past a block's end, false candidates on the way, and a last candidate cut by the end of the file.
TEST(HeaderReader, RecoveryScanAcrossBlockBoundaries) {
  for (std::uint32_t distance = 1000; distance < 1060; distance += 3) {
    ArchiveBuilder archive;
    MemberHeader bad = make_header("BAD", METHOD_STORED, 0, 0, 0);
    bad.marker = 0x00;
    archive.member(bad, {});
    Bytes filler(distance - sizeof(MemberHeader), 0x20);
    filler[filler.size() - 3] = MEMBER_MARKER;  // method 0x20: not a header
    archive.raw(filler);
    archive.stored("GOOD.TXT", bytes_of("found"));
    archive.raw({0x20, 0x20, MEMBER_MARKER, METHOD_STORED});  // cut by the end of the file
    InProcessRun run(archive.bytes());
    run.dos->set_conventional_memory(SMALLEST_BUFFERS_MEMORY);
    EXPECT_EQ(run.run(), 4);  // the damaged header's member is lost
    EXPECT_EQ(run.console(), "Warning!  Encountered bad archive header!\r\nSkipped " +
                                 std::to_string(distance) + " bytes.\r\n" +
                                 finished_line(run.target("GOOD.TXT")) +
                                 "Warning!  Encountered bad archive header!\r\n")
        << distance;
  }
}

TEST(ExtRecordScan, CandidatesAcrossBlockBoundaries) {
  for (std::uint32_t distance = 1010; distance < 1030; ++distance) {
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("a"));
    archive.end_marker();
    archive.raw({0x00});  // a damaged record right at the start
    Bytes filler(distance - 1, 0x20);
    filler[filler.size() - 4] = RECORD_MARKER;  // type 0x20: passed over
    archive.raw(filler);
    archive.record(RECORD_STORED_PATH, 1, "KEPT\\");
    archive.raw({RECORD_MARKER, RECORD_STORED_PATH, 1});  // fewer than 7 bytes behind it
    InProcessRun run(archive.bytes(), {"/P"});
    run.dos->set_conventional_memory(SMALLEST_BUFFERS_MEMORY);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.console(), "Warning!  Encountered bad archive header!\r\nSkipped " +
                                 std::to_string(distance) + " bytes.\r\n" +
                                 finished_line(run.target("KEPT\\A.TXT")))
        << distance;
  }
}

}  // namespace
