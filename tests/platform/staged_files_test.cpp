// The disk writer's clearing of temporary files that killed runs left: once per directory for the
// last eight directories written into, so that members alternating between directories do not
// read a directory again for every file (an archive of thousands of members in two directories
// took five times as long).
#include "host/staged_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_faults.h"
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

// Leaves in the directory at path the temporary file of a run killed while writing the new file
// A on a file system without unnamed files: a child makes it and ends without a word. Returns
// its name.
std::string leave_temporary(const fs::path& path) {
  const std::vector<std::string> before = names_in(path);
  const pid_t child = ::fork();
  if (child == 0) {
    host_faults::set([](host_faults::Call call, const char*) {
      return call == host_faults::Call::create_unnamed ? EOPNOTSUPP : 0;
    });
    const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = staged::create(directory, "A", 0644, false);
    ::_exit(fd >= 0 && ::write(fd, "left", 4) == 4 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  for (const std::string& name : names_in(path)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  }
  ADD_FAILURE() << "no temporary file left in " << path;
  return "";
}

}  // namespace

TEST(StagedFiles, EachOfTheLastEightDirectoriesIsClearedOnce) {
  TempDir dir;
  for (int i = 0; i < 10; ++i) fs::create_directory(dir / ("D" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) write_one(dir / ("D" + std::to_string(i)), "A");
  // A temporary file that a killed run left, made after the directory was cleared: this run,
  // having cleared D2 to D9 already, does not look again.
  for (int i = 2; i < 10; ++i) {
    const fs::path d = dir / ("D" + std::to_string(i));
    const std::string left = leave_temporary(d);
    write_one(d, "B");
    EXPECT_TRUE(fs::exists(d / left)) << d;
  }
  // D0 and D1 are the oldest: they were forgotten, and the file there is removed.
  const std::string left = leave_temporary(dir / "D0");
  ASSERT_TRUE(left.starts_with(".A.sfx-")) << left;
  write_one(dir / "D0", "B");
  EXPECT_FALSE(fs::exists(fs::path(dir / "D0") / left));
}

// Only a file that carries the mark of a temporary file (digits derived from its inode) is taken
// for one left: a user's file of the same name form, even one that was a left temporary file's
// contents copied or restored elsewhere, stays.
TEST(StagedFiles, AUsersFileOfATemporaryFilesNameIsNotRemoved) {
  TempDir dir;
  const std::string left = leave_temporary(dir.path());
  // The same name on another file (another inode), and names of the form with other digits.
  fs::create_directory(dir / "copy");
  fs::copy_file(dir / left, fs::path(dir / "copy") / left);
  const std::vector<std::string> users = {".A.sfx-0123abcd", ".B.sfx-00000000",
                                          ".A.TXT.sfx-ffffffff"};
  for (const std::string& name : users) write_file_bytes(dir / name, bytes_of("mine"));
  write_one(dir.path(), "B");
  write_one(dir / "copy", "B");
  EXPECT_FALSE(fs::exists(dir / left));
  EXPECT_TRUE(fs::exists(fs::path(dir / "copy") / left));
  for (const std::string& name : users) EXPECT_EQ(read_file_bytes(dir / name), bytes_of("mine"));
}
