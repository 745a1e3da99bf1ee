// Ctrl+C in the middle of a member, under Wine (which turns SIGINT into the console's Ctrl+C
// event): six members of 30,000,000 bytes each (from a few kilobytes of method 10 data), the event
// sent while one of them is being written. The program ends with the code Windows gives a program
// that Ctrl+C ended; the member in progress left no file (the one it was to replace is intact), the
// members finished before it are whole, and no temporary file stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/sample_archives.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/wine.h"

namespace fs = std::filesystem;

namespace {

const Wine& wine() { return shared_wine(); }

std::vector<std::string> temporary_files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

TEST(WindowsInterrupt, CtrlCInTheMiddleOfAMemberLeavesNoPartialFile) {
  if (!wine().available()) GTEST_SKIP() << wine().reason();
  constexpr int HUGE_MEMBERS = 6;
  const Bytes archive = sample_archives::huge_members_archive(HUGE_MEMBERS);
  const auto huge = sample_archives::huge_name;

  const TempDir dir;
  const std::string target = dir / "T";
  fs::create_directory(target);
  const Bytes old = bytes_of("old\r\n");
  write_file_bytes(target + "/" + huge(2), old);
  write_file_bytes(dir / "TEST.EXE",
                   bind_archive(read_file_bytes(SFX_WIN32_IMAGE_PATH), archive, "TEST.EXE"));

  RunningProcess p(wine().command({}, dir / "TEST.EXE", {"/W", "T"}), dir.path());
  // The member in progress: the one whose temporary file is there, once FIRST.TXT is in place.
  std::string in_progress;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (in_progress.empty() && std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(target + "/FIRST.TXT")) {
      for (const std::string& name : temporary_files_in(target)) {
        for (int k = 1; k <= HUGE_MEMBERS; ++k) {
          if (name.starts_with("." + huge(k) + ".")) in_progress = huge(k);
        }
      }
    }
    if (in_progress.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(in_progress.empty()) << "no member was seen in progress";
  p.signal(SIGINT);
  const ProcessResult r = p.finish();
  // STATUS_CONTROL_C_EXIT, 0xC000013A, of which a Linux process keeps the low byte.
  EXPECT_EQ(r.exit_code, 0x3A) << r.err;

  EXPECT_EQ(read_file_bytes(target + "/FIRST.TXT"), bytes_of("first"));
  bool finished = true;
  for (int k = 1; k <= HUGE_MEMBERS; ++k) {
    if (huge(k) == in_progress) finished = false;
    const std::string path = target + "/" + huge(k);
    if (finished) {
      EXPECT_EQ(fs::file_size(path), sample_archives::HUGE_SIZE) << in_progress << ": " << huge(k);
    } else if (k == 2) {
      EXPECT_EQ(read_file_bytes(path), old) << in_progress;
    } else {
      EXPECT_FALSE(fs::exists(path)) << in_progress << ": " << huge(k);
    }
  }
  EXPECT_EQ(temporary_files_in(target), std::vector<std::string>{}) << in_progress;
  EXPECT_FALSE(fs::exists(target + "/LAST.TXT"));
}

}  // namespace
