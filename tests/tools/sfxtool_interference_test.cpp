// sfxtool meeting other processes on the same files, as real processes held at the moment their
// outputs are written but not yet in place (SFXTOOL_TEST_HOLD): two rewrites of one archive, a
// program that changes the archive meanwhile, a file that appears at a target of extract or at
// the output of create, and a terminating signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fuse_directory.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace {

// sfxtool started with args in the directory cwd, held before its outputs are put in place until
// released (by a FIFO in dir).
class HeldRun {
 public:
  HeldRun(const TempDir& dir, const std::vector<std::string>& args)
      : HeldRun(dir, dir.path(), args) {}
  HeldRun(const TempDir& dir, const std::string& cwd, const std::vector<std::string>& args)
      : fifo_(dir / ".hold"), process_(argv(args), cwd) {}
  ~HeldRun() {
    if (writer_ >= 0) ::close(writer_);
  }

  // Waits until the command has reached its hold; false when it ended or took too long.
  bool held() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The FIFO opens for writing only once the command has it open for reading.
      writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Lets the command go on (unless it is to end held, by a signal) and waits for its end.
  ProcessResult finish(bool release = true) {
    if (release && writer_ >= 0) {
      ::close(writer_);
      writer_ = -1;
    }
    return process_.finish();
  }
  RunningProcess& process() { return process_; }

 private:
  std::vector<std::string> argv(const std::vector<std::string>& args) {
    ::unlink(fifo_.c_str());
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    std::vector<std::string> out = {"/usr/bin/env", "SFXTOOL_TEST_HOLD=" + fifo_, sfxtool_path()};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }

  std::string fifo_;
  RunningProcess process_;
  int writer_ = -1;
};

// Whether the process pid waits for a lock on the file inode (a "->" line of /proc/locks).
bool waits_for_lock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string who = " " + std::to_string(pid) + " ";
  const std::string what = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
        line.find(what) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The run failed with exit_code and said message alone, and path holds what another program made
// there (content), untouched.
void expect_kept(const ProcessResult& r, int exit_code, const std::string& message,
                 const std::string& path, const std::string& content, const std::string& what) {
  EXPECT_EQ(r.exit_code, exit_code) << what;
  EXPECT_EQ(r.err, message) << what;
  EXPECT_EQ(text_of(path), content) << what;
}

// Three files and an archive of the first in a fresh directory, or (where there is one) in a FUSE
// directory inside it, where the temporary files have names.
struct TwoFiles {
  explicit TwoFiles(bool on_fuse = false) {
    where = dir.path();
    if (on_fuse) {
      fuse.emplace(dir.path());
      if (!fuse->mounted()) return;
      where = fuse->path();
    }
    write_text(where + "/A.TXT", "a");
    write_text(where + "/B.TXT", "b");
    write_text(where + "/C.TXT", "c");
    EXPECT_EQ(sfxtool({"create", "--archive-only", "ARC.SFX", "A.TXT"}, where).exit_code, 0);
  }
  std::string archive() const { return where + "/ARC.SFX"; }
  // Whether the files are there: not on FUSE where none can be mounted.
  bool ready() const { return !fuse || fuse->mounted(); }
  TempDir dir;
  std::optional<FuseDirectory> fuse;
  std::string where;
};

// The second add waits for the first, then adds to what the first wrote: both members land.
TEST(SfxtoolInterference, TwoAddsOfOneArchiveBothLand) {
  TwoFiles t;
  struct stat st {};
  ASSERT_EQ(::stat(t.archive().c_str(), &st), 0);
  HeldRun first(t.dir, {"add", "ARC.SFX", "B.TXT"});
  ASSERT_TRUE(first.held());
  RunningProcess second({sfxtool_path(), "add", "ARC.SFX", "C.TXT"}, t.dir.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waits_for_lock(second.pid, st.st_ino) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(waits_for_lock(second.pid, st.st_ino)) << "the second add did not wait";
  const ProcessResult a = first.finish();
  const ProcessResult b = second.finish();
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(sfxtool({"list", "-1", "ARC.SFX"}, t.dir.path()).out, "A.TXT\nB.TXT\nC.TXT\n");
}

// A program that takes no lock and changes the archive while a rewrite is under way: the rewrite
// fails, names the file, and leaves it as the other program made it (no temporary file either).
TEST(SfxtoolInterference, AnArchiveChangedDuringARewriteIsNotReplaced) {
  const std::vector<std::vector<std::string>> rewrites = {
      {"add", "ARC.SFX", "B.TXT"}, {"delete", "ARC.SFX", "A.TXT"}, {"remark", "ARC.SFX", "r"}};
  for (const auto& args : rewrites) {
    TwoFiles t;
    HeldRun run(t.dir, args);
    ASSERT_TRUE(run.held()) << args[0];
    std::ofstream(t.archive(), std::ios::app) << "x";
    const std::string changed = text_of(t.archive());
    const ProcessResult r = run.finish();
    expect_kept(r, 5,
                "sfxtool: ARC.SFX was changed by another program while it was rewritten; not "
                "rewritten (run the command again)\n",
                t.archive(), changed, args[0]);
    ::unlink((t.dir / ".hold").c_str());
    EXPECT_EQ(names_in(t.dir.path()),
              (std::vector<std::string>{"A.TXT", "ARC.SFX", "B.TXT", "C.TXT"}))
        << args[0];
  }
}

// A file put at the target while the member is decoded is kept, with or without --overwrite (which
// speaks of the files there when the run decides); the member is not extracted. So on a local file
// system and on a FUSE one (a named file moved in only where none is).
TEST(SfxtoolInterference, AFileThatAppearsAtATargetIsKept) {
  for (const bool on_fuse : {false, true}) {
    for (const bool overwrite : {false, true}) {
      TwoFiles t(on_fuse);
      if (!t.ready()) break;
      const std::string what =
          std::string(overwrite ? "--overwrite" : "") + (on_fuse ? " on FUSE" : "");
      std::vector<std::string> args = {"extract", "ARC.SFX", "-d", "out"};
      if (overwrite) args.push_back("--overwrite");
      HeldRun run(t.dir, t.where, args);
      ASSERT_TRUE(run.held()) << what;
      write_text(t.where + "/out/A.TXT", "theirs");
      const ProcessResult r = run.finish();
      expect_kept(r, 1,
                  "sfxtool: A.TXT: a file appeared there while the member was extracted; kept, "
                  "not replaced\n",
                  t.where + "/out/A.TXT", "theirs", what);
      EXPECT_EQ(names_in(t.where + "/out"), std::vector<std::string>{"A.TXT"}) << what;
    }
  }
}

// An output of create that another program makes while create writes it (the path was free when
// create began, with --force too) is kept; create fails, says so, and leaves no temporary file.
TEST(SfxtoolInterference, AnOutputThatAppearsMeanwhileIsKept) {
  for (const bool force : {false, true}) {
    TwoFiles t;
    std::vector<std::string> args = {"create", "--archive-only", "NEW.SFX", "B.TXT"};
    if (force) args.push_back("--force");
    HeldRun run(t.dir, args);
    ASSERT_TRUE(run.held()) << force;
    write_text(t.dir / "NEW.SFX", "theirs");
    const ProcessResult r = run.finish();
    expect_kept(r, 5,
                "sfxtool: NEW.SFX was made by another program while it was written; kept, not "
                "replaced\n",
                t.dir / "NEW.SFX", "theirs", force ? "--force" : "");
    ::unlink((t.dir / ".hold").c_str());
    EXPECT_EQ(names_in(t.dir.path()),
              (std::vector<std::string>{"A.TXT", "ARC.SFX", "B.TXT", "C.TXT", "NEW.SFX"}))
        << force;
  }
}

// SIGTERM, SIGINT or SIGHUP while create, add or extract has its output written but not in place:
// the run ends by the signal, and no temporary file is left (the archive add rewrote unchanged).
// So on a local file system (unnamed files) and on a FUSE one, where the files have names.
TEST(SfxtoolInterference, ATerminatingSignalLeavesNoTemporaryFile) {
  const std::vector<std::vector<std::string>> commands = {
      {"create", "--archive-only", "NEW.SFX", "B.TXT"},
      {"add", "ARC.SFX", "B.TXT"},
      {"extract", "ARC.SFX", "-d", "out"},
  };
  for (const bool on_fuse : {false, true}) {
    for (const auto& args : commands) {
      for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        TwoFiles t(on_fuse);
        if (!t.ready()) break;
        const std::string what =
            args[0] + " " + std::to_string(signal_number) + (on_fuse ? " on FUSE" : "");
        const std::string before = text_of(t.archive());
        HeldRun run(t.dir, t.where, args);
        ASSERT_TRUE(run.held()) << what;
        if (on_fuse) {
          // The output is there under a temporary name while the command is held.
          std::vector<std::string> names = names_in(t.where);
          if (args[0] == "extract") names = names_in(t.where + "/out");
          EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return name[0] == '.';
          })) << what;
        }
        run.process().signal(signal_number);
        const ProcessResult r = run.finish(false);
        EXPECT_EQ(r.exit_code, 128 + signal_number) << what;
        std::vector<std::string> left = names_in(t.where);
        if (args[0] == "extract") {
          EXPECT_EQ(names_in(t.where + "/out"), std::vector<std::string>{}) << what;
        }
        std::erase(left, "out");
        std::erase(left, ".hold");
        EXPECT_EQ(left, (std::vector<std::string>{"A.TXT", "ARC.SFX", "B.TXT", "C.TXT"})) << what;
        EXPECT_EQ(text_of(t.archive()), before) << what;
      }
    }
  }
}

}  // namespace
