// sfxtool.exe under Wine against sfxtool on Linux: the same commands on the same inputs, each in a
// folder of its own, must give the same archives and files, console bytes and exit codes. The
// inputs are of mode 0666, what Windows reports for a file it may write, so that the modes kept in
// the archives agree; the time zone is UTC for both. sfxtool.exe binds the Windows image by
// default, so Linux sfxtool is given --for windows for the same deliverables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/wine.h"

namespace fs = std::filesystem;

namespace {

// The result of one command: its console and every file below its folder.
struct CommandRun {
  ProcessResult result;
  std::map<std::string, std::vector<std::uint8_t>> files;
};

std::map<std::string, std::vector<std::uint8_t>> files_below(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).generic_string()] =
          read_file_bytes(entry.path().string());
    }
  }
  return files;
}

// A file of the inputs: mode 0666 and a fixed modification time.
void make_input(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  write_file_bytes(path, {text.begin(), text.end()});
  ::chmod(path.c_str(), 0666);
  const struct timespec times[2] = {{1588748890, 0}, {1588748890, 0}};  // 2020-05-06 07:08:10
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class SfxtoolExe : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef SFX_WIN32_SFXTOOL_PATH
    GTEST_SKIP() << "sfxtool.exe was not built: x86_64-w64-mingw32-g++-posix not found "
                    "(scripts/bootstrap windows)";
#else
    if (!shared_wine().available()) GTEST_SKIP() << shared_wine().reason();
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of the text\n";
    make_input(temp / "in/a.txt", "hello world\n");
    make_input(temp / "in/empty.dat", "");
    make_input(temp / "in/sub/long.txt", text);
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_tz = tz;
    had_tz = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
#endif
  }
  void TearDown() override {
    if (had_tz) {
      ::setenv("TZ", saved_tz.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

  // Runs args by both in a new folder of each, two levels below the inputs (../../in), and
  // compares; linux_extra is put behind the command word for Linux sfxtool, whose exit code must
  // be exit_code. setup_args, when given, is run first by Linux sfxtool in each folder.
  void compare(const std::vector<std::string>& args, const std::vector<std::string>& linux_extra,
               int exit_code, const std::vector<std::string>& setup_args = {}) {
#ifdef SFX_WIN32_SFXTOOL_PATH
    const std::string sfxtool = test_paths::binary_dir() + "/bin/sfxtool";
    std::map<std::string, CommandRun> runs;
    for (const std::string side : {"linux", "windows"}) {
      const std::string dir = temp / ("work/" + side);
      fs::remove_all(dir);
      fs::create_directories(dir);
      if (!setup_args.empty()) {
        std::vector<std::string> setup = {sfxtool};
        setup.insert(setup.end(), setup_args.begin(), setup_args.end());
        ASSERT_EQ(run_process(setup, "", dir).exit_code, 0);
      }
      CommandRun& run = runs[side];
      if (side == "linux") {
        std::vector<std::string> argv = {sfxtool};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.begin() + 2, linux_extra.begin(), linux_extra.end());
        run.result = run_process(argv, "", dir);
      } else {
        run.result = shared_wine().run(SFX_WIN32_SFXTOOL_PATH, args, "", dir, {"TZ=UTC"});
      }
      run.files = files_below(dir);
    }
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    const CommandRun& l = runs["linux"];
    const CommandRun& w = runs["windows"];
    EXPECT_EQ(w.result.out, l.result.out) << shown;
    EXPECT_EQ(w.result.err, l.result.err) << shown;
    EXPECT_EQ(l.result.exit_code, exit_code) << shown << ": " << l.result.err;
    EXPECT_EQ(w.result.exit_code, l.result.exit_code) << shown;
    EXPECT_EQ(w.files.size(), l.files.size()) << shown;
    for (const auto& [name, bytes] : l.files) {
      EXPECT_TRUE(w.files.contains(name) && w.files.at(name) == bytes) << shown << ": " << name;
    }
#else
    (void)args;
    (void)linux_extra;
    (void)exit_code;
    (void)setup_args;
#endif
  }

  TempDir temp;
  std::string saved_tz;
  bool had_tz = false;
};

const std::vector<std::string> FOR_WINDOWS = {"--for", "windows"};

TEST_F(SfxtoolExe, CreateAndBindMakeWhatLinuxSfxtoolMakes) {
  compare({"create", "OUT.EXE", "../../in"}, FOR_WINDOWS, 0);
  compare({"create", "--archive-only", "OUT.SFA", "../../in"}, {}, 0);
  compare({"create", "--method", "10", "--remark", "Hello there", "OUT.EXE", "../../in"},
          FOR_WINDOWS, 0);
  compare({"create", "--method", "2", "-v", "OUT.EXE", "../../in/sub", "../../in/a.txt"},
          FOR_WINDOWS, 0);
  compare({"create", "-", "../../in"}, FOR_WINDOWS, 0);  // the archive on standard output
  compare({"create", "OUT.EXE", "../../missing"}, FOR_WINDOWS, 3);
  compare({"bind", "A.SFA", "OUT.EXE"}, FOR_WINDOWS, 0,
          {"create", "--archive-only", "A.SFA", "../../in"});
}

TEST_F(SfxtoolExe, ListTestAndExtractReadAsLinuxSfxtoolReads) {
  const std::vector<std::string> made = {"create", "--for", "windows", "OUT.EXE", "../../in"};
  compare({"list", "OUT.EXE"}, {}, 0, made);
  compare({"list", "-v", "OUT.EXE"}, {}, 0, made);
  compare({"list", "--json", "OUT.EXE"}, {}, 0, made);
  compare({"test", "-v", "OUT.EXE"}, {}, 0, made);
  compare({"extract", "-d", "x", "OUT.EXE"}, {}, 0, made);
  compare({"list", "NONE.EXE"}, {}, 3, made);
}

}  // namespace
