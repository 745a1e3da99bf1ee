// sfxtool extract never replaces the archive it reads, as the extractor never replaces its own
// file: a member of its name, or one whose target is a hard link to it, is refused even with
// --overwrite, and the archive stays byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

TEST(SfxtoolArchiveKept, AMemberAtTheArchivesPlaceIsRefused) {
  ArchiveBuilder b;
  b.stored("SELF.ARC", bytes_of("a member, not the archive"));
  b.stored("LINKED.TXT", bytes_of("nor through a link"));
  b.stored("OTHER.TXT", bytes_of("written"));
  const Bytes archive = b.end_marker().final_record().bytes();
  TempDir dir;
  write_file_bytes(dir / "SELF.ARC", archive);
  fs::create_hard_link(dir / "SELF.ARC", dir / "LINKED.TXT");

  const ProcessResult r = sfxtool({"extract", "SELF.ARC", "--overwrite", "-q"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "sfxtool: SELF.ARC: it is the archive being read; not replaced\n"
            "sfxtool: LINKED.TXT: it is the archive being read; not replaced\n");
  EXPECT_EQ(read_file_bytes(dir / "SELF.ARC"), archive);
  EXPECT_EQ(read_file_bytes(dir / "LINKED.TXT"), archive);
  EXPECT_EQ(text_of(dir / "OTHER.TXT"), "written");
}
