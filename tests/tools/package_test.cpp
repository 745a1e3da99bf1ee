// The Debian package as `make package` makes it: packed from this build into a temporary
// directory, unpacked with dpkg-deb -x into a temporary root, and the sfxtool found there run on a
// small archive, binding to the extractor image (and the DOS image) packed beside it; the man
// pages and the bash completion are there too.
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
       {"bin/extractor", "share/man/man1/sfxtool.1", "share/man/man1/extractor.1",
        "share/bash-completion/completions/sfxtool"}) {
    EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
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

  if (fs::exists(root + "/share/sfx/EXTRACT.EXE")) {
    ASSERT_EQ(run_process({sfxtool, "create", "-q", "--for", "dos", dir / "DOS.EXE", "-C", dir / "in", "."})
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
