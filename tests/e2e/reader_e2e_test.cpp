// Reading archives as a user sees it: damaged and cut member headers, remarks with their question,
// stored paths and damaged records; the built extractor run as a process.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/e2e/e2e_run.h"

namespace {

using Names = std::vector<std::string>;
const std::string WARNING = "Warning!  Encountered bad archive header!\r\n";

std::string skipped(std::uint32_t n) { return "Skipped " + std::to_string(n) + " bytes.\r\n"; }

// Member data without any 0x1A, so that no recovery scan finds a header inside it.
Bytes plain(std::size_t count, std::uint32_t seed = 1) {
  Bytes data = pattern_bytes(count, seed);
  for (auto& b : data) b = b == MEMBER_MARKER || b == RECORD_MARKER ? 0x20 : b;
  return data;
}

TEST(Reader, DamagedHeaderIsSkippedWithTheBytesPassedOver) {
  // The marker destroyed, or the method out of range, or a size beyond the limits: the header
  // and its data are passed over, 29 + packed_size bytes, and the next member follows.
  const struct {
    std::uint8_t marker, method;
    std::uint32_t packed_size, unpacked_size;
  } damage[] = {
      {0x00, 2, 100, 100},
      {0x1A, 12, 100, 100},
      {0x1A, 2, 100, 0x01CB0000},
  };
  for (const auto& c : damage) {
    Deliverable d;
    ArchiveBuilder archive;
    archive.stored("A.TXT", plain(50));
    MemberHeader bad = make_header("LOST.TXT", c.method, c.packed_size, c.unpacked_size, 0);
    bad.marker = c.marker;
    archive.member(bad, plain(100, 2));
    archive.stored("C.TXT", plain(10, 3));
    archive.end_marker().final_record();
    const ProcessResult r = d.run(archive.bytes());
    EXPECT_EQ(r.exit_code, 4);  // LOST.TXT was not written
    EXPECT_EQ(r.out, finished_line("A.TXT") + WARNING + skipped(129) + finished_line("C.TXT"));
    EXPECT_EQ(d.listing(), (Names{"A.TXT", "C.TXT"}));
  }
}

TEST(Reader, SizeLimitsOfTheHeader) {
  // unpacked_size with high word 0x01CA passes: a member, judged by its CRC alone.
  Deliverable d;
  ArchiveBuilder archive;
  const Bytes five = bytes_of("12345");
  archive.member(make_header("HIGH.TXT", METHOD_STORED, 5, 0x01CA0000, crc_of(five)), five);
  archive.end_marker().final_record();
  ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.out, "Expanding HIGH.TXT" + bar_start() + "Finished. \r\n");
  EXPECT_EQ(d.file("HIGH.TXT"), five);

  // packed_size 2^31 - 1 passes: the member runs into the end of the file, and the next header
  // is sought far behind it.
  Deliverable far;
  ArchiveBuilder archive2;
  archive2.member(make_header("FAR.TXT", METHOD_STORED, 0x7FFFFFFF, 0x01CA0000, 0), five);
  archive2.end_marker().final_record();
  r = far.run(archive2.bytes());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Expanding FAR.TXT" + bar_start() + "CRC mismatch, file damaged.\r\n" + WARNING);

  // packed_size 2^31 fails: passed over.
  Deliverable over;
  ArchiveBuilder archive3;
  archive3.member(make_header("OVER.TXT", METHOD_STORED, 0x80000000, 5, crc_of(five)), five);
  archive3.stored("NEXT.TXT", five);
  archive3.end_marker().final_record();
  r = over.run(archive3.bytes());
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, WARNING + skipped(34) + finished_line("NEXT.TXT"));
}

TEST(Reader, SkippedOneByte) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.raw({0x00});
  archive.stored("A.TXT", plain(10));
  archive.end_marker();
  archive.record(RECORD_REMARK, 1, "remark of A");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.out, WARNING + skipped(1) + "remark of A\r\n" + finished_line("A.TXT"));
}

TEST(Reader, CutArchives) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(40));
  const std::size_t b_at = archive.stored("B.TXT", plain(40, 2));
  archive.end_marker().final_record();
  const struct {
    std::size_t cut_at;
    std::string out;
    int exit_code;
  } cases[] = {
      // Inside B's header: the pre-scan's scan_position stays one past B's marker, so the 8 bytes
      // from B + 2 on are read as a record header, a damaged one.
      {b_at + 10, WARNING + finished_line("A.TXT") + WARNING, 4},
      {b_at + 29 + 20,
       "Expanding B.TXT" + bar_start() + std::string(5, '\xDB') + std::string(5, '\x08') +
           "CRC mismatch, file damaged.\r\n" + WARNING,
       1},                                          // inside B's data
      {b_at, finished_line("A.TXT") + WARNING, 4},  // right behind A
  };
  for (const auto& c : cases) {
    Deliverable d;
    Bytes cut(archive.bytes().begin(), archive.bytes().begin() + static_cast<long>(c.cut_at));
    const ProcessResult r = d.run(cut);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.cut_at;
    if (c.cut_at == b_at + 29 + 20) {
      EXPECT_EQ(r.out, finished_line("A.TXT") + c.out);
    } else {
      EXPECT_EQ(r.out, c.out) << c.cut_at;
    }
    EXPECT_TRUE(d.exists("A.TXT"));
    EXPECT_FALSE(d.exists("B.TXT"));
  }
}

TEST(Reader, DamagedEndMarkerStillFindsTheRecords) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(20));
  archive.stored("B.TXT", plain(20, 2));
  archive.raw({MEMBER_MARKER, 12});  // the end marker's method destroyed
  archive.record(RECORD_STORED_PATH, 1, "ONE\\");
  archive.record(RECORD_STORED_PATH, 2, "TWO\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  // Whether the damaged header was the end marker or a member cannot be told: it counts as lost.
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, finished_line("ONE\\A.TXT") + finished_line("TWO\\B.TXT") + WARNING);
}

TEST(Reader, EndMarkerInsideScannedBytesEndsTheList) {
  Deliverable d;
  ArchiveBuilder archive;
  MemberHeader bad = make_header("LOST", 12, 10, 10, 0);
  Bytes data = plain(10);
  data[4] = MEMBER_MARKER;
  data[5] = METHOD_END;
  data[6] = RECORD_MARKER;  // and a final record behind it
  data[7] = RECORD_END;
  archive.member(bad, data);
  archive.stored("NEVER.TXT", plain(5));
  archive.end_marker().final_record();
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, WARNING + skipped(33));
  EXPECT_EQ(d.listing(), Names{});
}

TEST(Reader, HostileArchivesEndCleanly) {
  ArchiveBuilder far_skip;  // a 0x1A in packed data passing the test with a far packed_size
  Bytes data = plain(60);
  const MemberHeader inner = make_header("INNER", 5, 0x7FFFFF00, 0, 0);
  std::memcpy(data.data() + 10, &inner, sizeof inner);
  far_skip.member(make_header("OUTER", 12, 60, 60, 0), data);
  far_skip.end_marker().final_record();

  ArchiveBuilder huge_record;  // record lengths near 2^32 never move the reader back
  huge_record.stored("A.TXT", plain(5));
  huge_record.stored("B.TXT", plain(5, 2));
  huge_record.end_marker();
  huge_record.record_header(7, 0, 0xFFFFFFF0);
  huge_record.record(RECORD_STORED_PATH, 1, "X\\");
  huge_record.final_record();

  ArchiveBuilder huge_path;
  huge_path.stored("A.TXT", plain(5));
  huge_path.stored("B.TXT", plain(5, 2));
  huge_path.end_marker();
  huge_path.record_header(RECORD_STORED_PATH, 1, 0xFFFFFFFF);
  huge_path.raw(bytes_of("P\\"));

  const struct {
    const char* what;
    Bytes archive;
    std::string out;
    int exit_code;
  } cases[] = {
      {"all 0x1A", Bytes(5000, MEMBER_MARKER), WARNING, 4},
      {"far packed_size", far_skip.bytes(),
       WARNING + skipped(39) + "compression type 5 not supported.\r\n" + WARNING, 4},
      {"huge record length", huge_record.bytes(), finished_line("A.TXT") + finished_line("B.TXT"),
       0},
      {"huge stored path", huge_path.bytes(), finished_line("P\\A.TXT") + finished_line("B.TXT"),
       0},
      {"empty", {}, WARNING, 4},
  };
  for (const auto& c : cases) {
    Deliverable d;
    const ProcessResult r = d.run(c.archive, {"/P"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(Records, ArchiveRemarkAndItsQuestion) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.end_marker();
  archive.record(RECORD_REMARK, 0, "Welcome.\r\nSecond line.");
  archive.final_record();
  const std::string remark = "Welcome.\r\nSecond line.\r\n";
  const struct {
    std::vector<std::string> args;
    std::string keys;
    std::string out;
    bool extracted;
    int exit_code;
  } cases[] = {
      {{}, "N", remark + "Continue? [Y/N]:N\r\n", false, 0},
      {{}, "n", remark + "Continue? [Y/N]:n\r\n", false, 0},
      {{}, "Y", remark + "Continue? [Y/N]:Y\r\n" + finished_line("A.TXT"), true, 0},
      {{}, "?y", remark + "Continue? [Y/N]:?y\r\n" + finished_line("A.TXT"), true, 0},
      // The end of input (a cron job, a pipe) is no answer: nothing was written, exit code 4.
      {{}, "", remark + "Continue? [Y/N]:\r\n", false, 4},
      {{"/N"}, "", remark + finished_line("A.TXT"), true, 0},
  };
  for (const auto& c : cases) {
    Deliverable d;
    const ProcessResult r = d.run(archive.bytes(), c.args, c.keys);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.keys;
    EXPECT_EQ(r.out, c.out) << c.keys;
    EXPECT_EQ(d.exists("A.TXT"), c.extracted) << c.keys;
  }
}

TEST(Records, AnswerNoEndsWithZeroWhateverCameBefore) {
  // A read error in the pre-scan is not possible from outside; a CRC mismatch cannot precede the
  // question. Two archive remarks: each gets its own question, and the second no ends the run.
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.end_marker();
  archive.record(RECORD_REMARK, 0, "one");
  archive.record(3, 0, "skipped record");
  archive.record(RECORD_REMARK, 0, "two");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {}, "yn");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "one\r\nContinue? [Y/N]:y\r\ntwo\r\nContinue? [Y/N]:n\r\n");
}

TEST(Records, MemberRemarksLongRemarksAndNuls) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.stored("B.TXT", plain(5, 2));
  archive.end_marker();
  std::string long_text;
  for (int i = 0; i < 9000; ++i) long_text += static_cast<char>('a' + i % 26);
  archive.record(RECORD_REMARK, 1, long_text);  // longer than the input buffer in some runs
  archive.record(RECORD_REMARK, 1, "");
  archive.record(RECORD_REMARK, 2, std::string("vis\0hidden", 10));
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            long_text + "\r\n\r\n" + finished_line("A.TXT") + "vis\r\n" + finished_line("B.TXT"));
}

TEST(Records, RecordsOutOfOrderAreHeldBack) {
  // Records for entries 2, 1, 3: member 2 gets its path; the record for 1 is never processed and
  // holds back the one for 3.
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.stored("B.TXT", plain(5, 2));
  archive.stored("C.TXT", plain(5, 3));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 2, "TWO\\");
  archive.record(RECORD_STORED_PATH, 1, "ONE\\");
  archive.record(RECORD_STORED_PATH, 3, "THREE\\");
  archive.record(RECORD_STORED_PATH, 9, "NINE\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  EXPECT_EQ(r.out, finished_line("A.TXT") + finished_line("TWO\\B.TXT") + finished_line("C.TXT"));
}

TEST(Records, LostHeaderShiftsTheStoredPaths) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  MemberHeader lost = make_header("B.TXT", METHOD_STORED, 5, 5, 0);
  lost.marker = 0x00;
  archive.member(lost, plain(5, 2));
  archive.stored("C.TXT", plain(5, 3));
  archive.stored("D.TXT", plain(5, 4));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, "P1\\");
  archive.record(RECORD_STORED_PATH, 2, "P2\\");
  archive.record(RECORD_STORED_PATH, 3, "P3\\");
  archive.record(RECORD_STORED_PATH, 4, "P4\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  EXPECT_EQ(r.out, finished_line("P1\\A.TXT") + WARNING + skipped(34) + finished_line("P2\\C.TXT") +
                       finished_line("P3\\D.TXT"));
}

TEST(Records, TypeZeroEndsTheListAndLongPathsAreCut) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.stored("B.TXT", plain(5, 2));
  archive.stored("C.TXT", plain(5, 3));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 0, "ZERO\\");  // read in the pre-scan, then cleared
  archive.record(RECORD_STORED_PATH, 1, std::string(79, 'L') + "REST\\");
  archive.record(RECORD_STORED_PATH, 2, "TWO\\");
  archive.record(RECORD_END, 2, "");
  archive.record(RECORD_STORED_PATH, 3, "THREE\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  // The first 79 bytes of the long path, no separator before the name.
  EXPECT_EQ(r.out, finished_line(std::string(79, 'L') + "A.TXT") + finished_line("TWO\\B.TXT") +
                       finished_line("C.TXT"));
}

TEST(Records, DamagedRecordIsReportedAndTheScanTakesOnlyRecordsThatAreDue) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", plain(5));
  archive.stored("B.TXT", plain(5, 2));
  archive.stored("C.TXT", plain(5, 3));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, "ONE\\");
  // A record with its marker destroyed; inside its data an 0xFE that looks like a record of
  // entry 0, which is no longer due and is passed over.
  const std::size_t damaged_at = archive.size();
  archive.record(RECORD_REMARK, 2, Bytes{0xFE, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  archive.bytes()[damaged_at] = 0x00;
  archive.record(RECORD_STORED_PATH, 3, "THREE\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, WARNING + skipped(16) + finished_line("ONE\\A.TXT") + finished_line("B.TXT") +
                       finished_line("THREE\\C.TXT"));
}

}  // namespace
