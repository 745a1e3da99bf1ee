// The Debian package as `make package` makes it: packed from this build into a temporary
// directory, checked by lintian (no error), unpacked with dpkg-deb -x into a temporary root, and
// the sfxtool found there run on a small archive, binding to the extractor image under lib/sfx
// (and the DOS image) packed with it; the compressed man pages, the copyright file, the changelog
// and the bash completion are there too, and a copy of sfxtool without its image says --image.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

TEST(Package, UnpackedItRunsFromWhereverItLies) {
  if (shell("command -v cpack && command -v dpkg-deb").exit_code != 0) {
    GTEST_SKIP() << "cpack or dpkg-deb is not installed";
  }
  TempDir dir;
  const ProcessResult packed =
      shell("cpack -G DEB --config '" + test_paths::binary_dir() + "/CPackConfig.cmake' -B '" +
                dir.path() + "/deb' >/dev/null && dpkg-deb -x deb/*.deb root",
            dir.path());
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  const std::string root = dir / "root/usr";
  for (const char* file :
       {"bin/sfxtool", "lib/sfx/extractor", "share/man/man1/sfxtool.1.gz",
        "share/man/man1/extractor.1.gz", "share/doc/sfx/copyright",
        "share/doc/sfx/changelog.Debian.gz", "share/bash-completion/completions/sfxtool"}) {
    EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
  }
  // The bare image is no command on the PATH.
  EXPECT_FALSE(fs::exists(root + "/bin/extractor"));
  if (shell("command -v lintian").exit_code == 0) {
    const ProcessResult lint = shell("lintian --no-tag-display-limit deb/*.deb 2>&1", dir.path());
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  }

  fs::create_directories(dir / "in");
  write_file_bytes(dir / "in/hello.txt", bytes_of("hello from the package\n"));
  const std::string sfxtool = root + "/bin/sfxtool";
  const ProcessResult created =
      run_process({sfxtool, "create", "-q", dir / "HELLO.EXE", "-C", dir / "in", "."});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const ProcessResult listed = run_process({sfxtool, "list", dir / "HELLO.EXE"});
  EXPECT_NE(listed.out.find("HELLO.TXT"), std::string::npos) << listed.out;
  fs::create_directories(dir / "run");
  EXPECT_EQ(run_process({dir / "HELLO.EXE"}, "", dir / "run").exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir / "run/HELLO.TXT"), bytes_of("hello from the package\n"));

  // Copied away from its image, sfxtool says where it looked and what to give.
  fs::create_directories(dir / "alone");
  fs::copy_file(sfxtool, dir / "alone/sfxtool");
  const ProcessResult alone =
      run_process({dir / "alone/sfxtool", "create", "-q", dir / "A.EXE", "-C", dir / "in", "."});
  EXPECT_EQ(alone.exit_code, 3);
  EXPECT_EQ(alone.err, "sfxtool: the extractor image is not at " + dir / "alone/extractor" +
                           " (give --image IMAGE)\n");

  if (fs::exists(root + "/share/sfx/EXTRACT.EXE")) {
    ASSERT_EQ(run_process(
                  {sfxtool, "create", "-q", "--for", "dos", dir / "DOS.EXE", "-C", dir / "in", "."})
                  .exit_code,
              0);
    const ProcessResult dos = run_process({sfxtool, "list", dir / "DOS.EXE"});
    EXPECT_EQ(dos.exit_code, 0);
    // Bound to the packaged DOS image: the archive begins right behind it.
    EXPECT_NE(dos.out.find("archive at offset " +
                           std::to_string(fs::file_size(root + "/share/sfx/EXTRACT.EXE"))),
              std::string::npos)
        << dos.out;
  }
}
