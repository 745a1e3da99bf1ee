// sfxtool extract with several members at once gives what one member after the other gives: a
// member whose way passes through the file an earlier member writes meets that file (or, where the
// earlier member failed, its own directory), whatever the number of jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

TEST(SfxtoolMemberOrder, AWayThroughAnEarlierMembersFileMeetsThatFile) {
  // Large enough that its job is still running when the next member is decided on.
  const Bytes big = pattern_bytes(4 << 20);
  for (const bool first_is_good : {true, false}) {
    ArchiveBuilder b;
    b.member(make_header("A", METHOD_STORED, static_cast<std::uint32_t>(big.size()),
                         static_cast<std::uint32_t>(big.size()),
                         static_cast<std::uint16_t>(crc_of(big) ^ (first_is_good ? 0 : 1))),
             big);
    b.stored("B.TXT", bytes_of("below A"));
    b.end_marker();
    b.record(RECORD_STORED_PATH, 2, "A\\");
    TempDir dir;
    write_file_bytes(dir / "O.ARC", b.final_record().bytes());
    for (const char* jobs : {"1", "8"}) {
      const std::string out = dir / (std::string("out") + jobs);
      const ProcessResult r = sfxtool({"extract", dir / "O.ARC", "-d", out, "-J", jobs, "-q"});
      const std::string what = std::string(first_is_good ? "A good" : "A damaged") + ", -J " + jobs;
      EXPECT_EQ(r.exit_code, 1) << what;
      if (first_is_good) {
        EXPECT_EQ(r.err,
                  "sfxtool: A/B.TXT: A is not a directory (symbolic links are not followed)\n")
            << what;
        EXPECT_TRUE(fs::is_regular_file(out + "/A")) << what;
        EXPECT_EQ(read_file_bytes(out + "/A"), big) << what;
      } else {
        EXPECT_EQ(r.err, "sfxtool: A: CRC mismatch, file damaged; not written\n") << what;
        EXPECT_EQ(text_of(out + "/A/B.TXT"), "below A") << what;
      }
    }
  }
}
