// The disk writer's clearing of temporary files that killed runs left: once per directory for the
// last eight directories written into, so that members alternating between directories do not
// read a directory again for every file (an archive of thousands of members in two directories
// took five times as long).
#include "host/staged_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Writes one new file named name into the directory at path through the disk writer.
void write_one(const fs::path& path, const char* name) {
  const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const int fd = staged::create(directory, name, 0644, false);
  ::close(directory);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ASSERT_EQ(staged::commit(fd), 0);
}

}  // namespace

TEST(StagedFiles, EachOfTheLastEightDirectoriesIsClearedOnce) {
  TempDir dir;
  for (int i = 0; i < 10; ++i) fs::create_directory(dir / ("D" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) write_one(dir / ("D" + std::to_string(i)), "A");
  // A file of a temporary file's name that no run holds, planted after the directory was
  // cleared: this run, having cleared D2 to D9 already, does not look again.
  for (int i = 2; i < 10; ++i) {
    const fs::path d = dir / ("D" + std::to_string(i));
    write_file_bytes(d / ".A.sfx-0123abcd", bytes_of("left"));
    write_one(d, "B");
    EXPECT_TRUE(fs::exists(d / ".A.sfx-0123abcd")) << d;
  }
  // D0 and D1 are the oldest: they were forgotten, and the file there is taken for one left.
  write_file_bytes(dir / "D0/.A.sfx-0123abcd", bytes_of("left"));
  write_one(dir / "D0", "B");
  EXPECT_FALSE(fs::exists(dir / "D0/.A.sfx-0123abcd"));
}
