// The Windows image on a console window: under Wine on a terminal the program has a console, so
// its output goes through WriteConsoleW and a question reads the console. The bar shows as the
// characters of code page 437 (light shade, U+2591), a key is read without Enter, and a key that
// is no answer is echoed and the question waits on.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/process.h"
#include "tests/support/sample_archives.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/wine.h"

namespace {

TEST(WindowsConsole, QuestionTakesOneKeyAndTheBarShowsItsCharacters) {
  const Wine& wine = shared_wine();
  if (!wine.available()) GTEST_SKIP() << wine.reason();
  const TempDir dir;
  write_file_bytes(dir / "TEST.EXE",
                   bind_archive(read_file_bytes(SFX_WIN32_IMAGE_PATH),
                                sample_archives::overwrite_archive(), "TEST.EXE"));
  write_file_bytes(dir / "KEEP.TXT", bytes_of("old\r\n"));

  RunningProcess p(wine.command({}, dir / "TEST.EXE", {}), dir.path(), true);
  ASSERT_TRUE(p.wait_for_output("KEEP.TXT exists.  Overwrite it? [Y/N]:")) << p.output;
  p.send("x");
  ASSERT_TRUE(p.wait_for_output("x")) << p.output;
  p.send("y");
  ASSERT_TRUE(p.wait_for_output("NEW.TXT")) << p.output;
  const ProcessResult r = p.finish();
  EXPECT_EQ(r.exit_code, 0) << p.output;
  EXPECT_NE(p.output.find("\xE2\x96\x91"), std::string::npos) << p.output;  // light shade
  EXPECT_NE(read_file_bytes(dir / "KEEP.TXT"), bytes_of("old\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir / "REPLACE.TXT"));
}

}  // namespace
