// A deliverable in a hostile host environment, run as a real process: standard descriptors closed
// at start, hard links, setuid files and FIFOs where members go, symbolic links among the
// directories below the target (also one planted while a question waits), members that fail over
// existing files, signals in the middle of a member or while a question waits on a terminal, a
// file-size limit, a full inode table and a read-only mount, and an own file whose name is odd,
// long or gone. Whatever happens, an existing file is either replaced whole by a member that proved
// good or left byte for byte, nothing is written through a link, and no partial or temporary file
// stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "packer/method10_encoder.h"
#include "tests/e2e/e2e_run.h"
#include "tests/support/fuse_directory.h"
#include "tests/support/sample_archives.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const Bytes OLD = bytes_of("the old file, which must survive");
const Bytes NEW = bytes_of("the member's new contents");

Bytes archive_of(ArchiveBuilder& archive) {
  archive.end_marker().final_record();
  return archive.bytes();
}

// Runs the deliverable through /bin/sh with `setup` (shell words) before it is executed.
ProcessResult start_with(Deliverable& d, const std::string& setup,
                         const std::vector<std::string>& args, const std::string& keys = "") {
  return d.start(args, keys, {"/bin/sh", "-c", setup + " exec \"$0\" \"$@\""});
}

std::string dos_form(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(HostEnvironment, ClosedStandardDescriptorsAreNeverFilesOfTheRun) {
  const struct {
    const char* setup;
    std::string out;
    const char* content;
    int exit_code;
  } cases[] = {
      // The own file would take descriptor 0 and its bytes would answer the question. Standard
      // input is at its end: A.TXT is not written.
      {"exec 0<&-;", "A.TXT exists.  Overwrite it? [Y/N]:\r\n" + finished_line("B.TXT"), "old", 4},
      // The member's file would take descriptor 1 and receive the console.
      {"exec 1>&-;", "", "new", 0},
      {"exec 2>&-;", finished_line("A.TXT") + finished_line("B.TXT"), "new", 0},
  };
  for (const auto& c : cases) {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", bytes_of("old"));
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("new"));
    archive.stored("B.TXT", bytes_of("b"));
    // Read as keys, the next record header (marker, type, entry 89) would answer Y.
    archive.end_marker().record(RECORD_REMARK, 'Y', "a remark of no member").final_record();
    write_deliverable(d.exe(), archive.bytes(), "TEST.EXE");
    const std::vector<std::string> args = std::string(c.setup).starts_with("exec 0")
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{"/W"};
    const ProcessResult r = start_with(d, c.setup, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.setup;
    EXPECT_EQ(r.out, c.out) << c.setup;
    EXPECT_EQ(d.file("A.TXT"), bytes_of(c.content)) << c.setup;
    EXPECT_EQ(d.file("B.TXT"), bytes_of("b")) << c.setup;
  }
}

// With /W an existing entry is replaced by a new file: a hard link does not carry the new content
// to the other name, a setuid file's mode does not stay on the new content, a FIFO does not
// block the run.
TEST(HostEnvironment, ReplacementNeverWritesThroughTheOldEntry) {
  enum Kind { HARD_LINK, SETUID, FIFO };
  for (const Kind kind : {HARD_LINK, SETUID, FIFO}) {
    Deliverable d;
    fs::create_directory(d.dir / "T");
    const std::string target = d.dir / "T/A.TXT";
    const std::string outside = d.dir / "OUTSIDE.TXT";
    if (kind == HARD_LINK) {
      write_file_bytes(outside, OLD);
      fs::create_hard_link(outside, target);
    } else if (kind == SETUID) {
      write_file_bytes(target, OLD);
      ::chmod(target.c_str(), 06755);
    } else {
      ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
    }
    ArchiveBuilder archive;
    archive.stored("A.TXT", NEW);
    const ProcessResult r = d.run(archive_of(archive), {"/W", "T"});
    EXPECT_EQ(r.exit_code, 0) << kind;
    EXPECT_EQ(r.out, finished_line("T\\A.TXT")) << kind;
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode)) << kind;
    EXPECT_EQ(st.st_mode & 07000, 0u) << kind;
    EXPECT_EQ(st.st_nlink, 1u) << kind;
    EXPECT_EQ(d.file("T/A.TXT"), NEW) << kind;
    if (kind == HARD_LINK) {
      EXPECT_EQ(read_file_bytes(outside), OLD);
    }
    EXPECT_EQ(names_in(d.dir / "T"), Names{"A.TXT"}) << kind;
  }
}

// The entries below dir, links not followed, relative to it and sorted.
Names tree_below(const fs::path& dir) {
  Names names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link among the directories of a member's path below the target: the member is
// refused as DOS refuses a creation it denies, nothing is made through the link (wherever it
// leads, even inside the target), and the next member is extracted.
TEST(HostEnvironment, SymbolicLinksBelowTheTargetAreNotFollowed) {
  const struct {
    const char* stored_path;
    const char* link;  // below T
    const char* leads_to;
    const char* shown;
  } cases[] = {
      {"SUB\\", "SUB", "../OUTSIDE", "T\\SUB\\A.TXT"},
      {"SUB\\NEW\\", "SUB", "../OUTSIDE", "T\\SUB\\NEW\\A.TXT"},  // a directory to make
      {"REAL\\SUB\\", "REAL/SUB", "../../OUTSIDE", "T\\REAL\\SUB\\A.TXT"},
      {"SUB\\", "SUB", "REAL", "T\\SUB\\A.TXT"},  // a link that stays inside the target
  };
  for (const auto& c : cases) {
    Deliverable d;
    fs::create_directories(d.dir / "T/REAL");
    fs::create_directory(d.dir / "OUTSIDE");
    fs::create_directory_symlink(c.leads_to, d.dir / (std::string("T/") + c.link));
    ArchiveBuilder archive;
    archive.stored("A.TXT", NEW);
    archive.stored("B.TXT", bytes_of("b"));
    archive.end_marker();
    archive.record(RECORD_STORED_PATH, 1, c.stored_path);
    archive.final_record();
    const ProcessResult r = d.run(archive.bytes(), {"/P", "T"});
    EXPECT_EQ(r.exit_code, 4) << c.shown;
    EXPECT_EQ(r.out, "Could not open " + std::string(c.shown) + "\r\n" + finished_line("T\\B.TXT"))
        << c.shown;
    Names expected = {"OUTSIDE", "T", "T/B.TXT", "T/REAL", std::string("T/") + c.link, "TEST.EXE"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_below(d.dir.path()), expected) << c.shown;
  }
}

// The user's own target word may lead through symbolic links, relative or absolute: only what
// lies below the target counts.
TEST(HostEnvironment, TheTargetWordMayLeadThroughLinks) {
  Deliverable d;
  fs::create_directories(d.dir / "REAL/T");
  fs::create_directory_symlink("REAL", d.dir / "LINKED");
  ArchiveBuilder archive;
  archive.stored("A.TXT", NEW);
  archive.stored("B.TXT", bytes_of("b"));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, "SUB\\");
  archive.final_record();
  write_deliverable(d.exe(), archive.bytes(), "TEST.EXE");
  for (const std::string& word : {std::string("LINKED/T"), d.dir / "LINKED/T"}) {
    fs::remove_all(d.dir / "REAL/T");
    fs::create_directory(d.dir / "REAL/T");
    std::string shown = word;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    const ProcessResult r = d.start({"/P", word});
    EXPECT_EQ(r.exit_code, 0) << word;
    EXPECT_EQ(r.out, finished_line(shown + "\\SUB\\A.TXT") + finished_line(shown + "\\B.TXT"))
        << word;
    EXPECT_EQ(tree_below(d.dir / "REAL/T"), (Names{"B.TXT", "SUB", "SUB/A.TXT"})) << word;
    EXPECT_EQ(d.file("REAL/T/SUB/A.TXT"), NEW) << word;
  }
}

// A link planted while the overwrite question waits, between the existence test and the creation,
// is not followed: the member goes into the directory that was tested, wherever it now is.
TEST(HostEnvironment, LinkPlantedWhileAQuestionWaitsIsNotFollowed) {
  Deliverable d;
  fs::create_directories(d.dir / "T/SUB");
  fs::create_directory(d.dir / "OUTSIDE");
  write_file_bytes(d.dir / "T/SUB/A.TXT", OLD);
  write_file_bytes(d.dir / "OUTSIDE/A.TXT", OLD);
  ArchiveBuilder archive;
  archive.stored("A.TXT", NEW);
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, "SUB\\");
  archive.final_record();
  write_deliverable(d.exe(), archive.bytes(), "TEST.EXE");
  RunningProcess p({d.exe(), "/P", "T"}, d.dir.path());
  ASSERT_TRUE(p.wait_for_output("Overwrite it? [Y/N]:")) << p.output;
  fs::rename(d.dir / "T/SUB", d.dir / "T/TESTED");
  fs::create_directory_symlink("../OUTSIDE", d.dir / "T/SUB");
  p.send("Y");
  const ProcessResult r = p.finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "T\\SUB\\A.TXT exists.  Overwrite it? [Y/N]:Y\r\n" + finished_line("T\\SUB\\A.TXT"));
  EXPECT_EQ(read_file_bytes(d.dir / "OUTSIDE/A.TXT"), OLD);
  EXPECT_EQ(names_in(d.dir / "OUTSIDE"), Names{"A.TXT"});
  EXPECT_EQ(d.file("T/TESTED/A.TXT"), NEW);
}

// A member that fails after /W has chosen to replace an existing file leaves that file byte for
// byte, and the member before it intact.
TEST(HostEnvironment, FailedReplacementLeavesTheOldFile) {
  const Bytes big = pattern_bytes(1 << 20);
  const struct {
    std::string what;
    MemberHeader header;
    Bytes data;
    std::string setup;
    std::string ending;
    int exit_code;
  } cases[] = {
      {"crc", make_header("A.TXT", METHOD_STORED, 5, 5, 0x1234), bytes_of("12345"), "",
       full_bar() + "CRC mismatch, file damaged.\r\n", 1},
      {"beyond its size", make_header("A.TXT", METHOD_STORED, 100000, 10, crc_of(big)),
       Bytes(big.begin(), big.begin() + 100000), "", "CRC mismatch, file damaged.\r\n", 1},
      // A file-size limit: SIGXFSZ is ignored, the write comes back short.
      {"file-size limit", make_header("A.TXT", METHOD_STORED, 1 << 20, 1 << 20, crc_of(big)), big,
       "ulimit -f 200;", "Disk full or write error\r\n", 7},
  };
  for (const auto& c : cases) {
    Deliverable d;
    fs::create_directory(d.dir / "T");
    write_file_bytes(d.dir / "T/A.TXT", OLD);
    ArchiveBuilder archive;
    archive.stored("B.TXT", bytes_of("before"));
    archive.member(c.header, c.data);
    write_deliverable(d.exe(), archive_of(archive), "TEST.EXE");
    const ProcessResult r = start_with(d, c.setup, {"/W", "T"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_TRUE(r.out.starts_with(finished_line("T\\B.TXT") + "Expanding T\\A.TXT" + bar_start()))
        << c.what << ": " << r.out;
    EXPECT_TRUE(r.out.ends_with(c.ending)) << c.what << ": " << r.out;
    EXPECT_EQ(d.file("T/A.TXT"), OLD) << c.what;
    EXPECT_EQ(d.file("T/B.TXT"), bytes_of("before")) << c.what;
    EXPECT_EQ(names_in(d.dir / "T"), (Names{"A.TXT", "B.TXT"})) << c.what;
  }
}

// Whether the process holds a file of dir open other than dir itself: the temporary file of a
// member in progress (named, or unnamed and shown as deleted).
bool writes_in(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string file = fs::read_symlink(fd.path(), ec).string();
    if (file.starts_with(dir + "/")) return true;
  }
  return false;
}

// Temporary files with a name, which a member in progress may leave in dir.
Names temporary_files_in(const std::string& dir) {
  Names names;
  for (const std::string& name : names_in(dir)) {
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// A signal in the middle of a member: six members of 30,000,000 bytes each (from a few kilobytes
// of method 10 data), the process stopped while one of them is being written, then sent the
// signal. It ends by that signal; the member in progress left no file (the one it was to replace
// is intact), the members finished before it are whole, and no temporary file stays.
TEST(HostEnvironment, SignalInTheMiddleOfAMemberLeavesNoPartialFile) {
  constexpr int HUGE_MEMBERS = 6;
  // A run that ends before it was caught inside its member (a machine so loaded that the member
  // went by between two looks) is started again.
  constexpr int ATTEMPTS = 5;
  const Bytes bytes = sample_archives::huge_members_archive(HUGE_MEMBERS);
  const auto huge = sample_archives::huge_name;

  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    // With SIGTERM the first huge member is caught (it replaces a file), with the others the
    // second (a new file).
    const int wanted = signal_number == SIGTERM ? 1 : 2;
    const std::string in_progress = huge(wanted);
    for (int attempt = 1;; ++attempt) {
      Deliverable d;
      const std::string target = d.dir / "T";
      fs::create_directory(target);
      write_file_bytes(target + "/" + huge(1), OLD);
      write_deliverable(d.exe(), bytes, "TEST.EXE");

      const auto whole = [&](const std::string& name) {
        std::error_code ec;
        return fs::file_size(target + "/" + name, ec) == sample_archives::HUGE_SIZE;
      };
      // The member before the wanted one is in place: FIRST.TXT, or the first huge one.
      const auto before_is_done = [&] {
        return wanted == 1 ? fs::exists(target + "/FIRST.TXT") : whole(huge(1));
      };
      RunningProcess p({d.exe(), "/W", "T"}, d.dir.path());
      // The process runs freely until the member before the wanted one is done, then is stopped
      // again and again until it is stopped with the wanted member's file open. An end of the
      // process is seen (and left to be reaped by finish) rather than waited past.
      bool caught = false;
      bool ended = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!caught && !ended && std::chrono::steady_clock::now() < deadline) {
        if (!before_is_done() || !writes_in(p.pid, target)) continue;
        p.signal(SIGSTOP);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p.pid), &info, WSTOPPED | WEXITED | WNOWAIT),
                  0);
        if (info.si_code != CLD_STOPPED) {
          ended = true;
          break;
        }
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p.pid), &info, WSTOPPED), 0);
        caught = writes_in(p.pid, target) && !whole(in_progress);
        if (!caught) p.signal(SIGCONT);
      }
      if (!caught) {
        p.signal(SIGKILL);
        p.finish();
        ASSERT_LT(attempt, ATTEMPTS) << "no run was caught inside " << in_progress;
        continue;
      }
      p.signal(signal_number);
      p.signal(SIGCONT);
      const ProcessResult r = p.finish();
      EXPECT_EQ(r.exit_code, 128 + signal_number);

      const std::string what = std::to_string(signal_number) + " in " + in_progress;
      EXPECT_EQ(d.file("T/FIRST.TXT"), bytes_of("first")) << what;
      for (int k = 1; k <= HUGE_MEMBERS; ++k) {
        const std::string path = target + "/" + huge(k);
        if (k < wanted) {
          EXPECT_EQ(fs::file_size(path), sample_archives::HUGE_SIZE) << what << ": " << huge(k);
        } else if (k == 1) {
          EXPECT_EQ(read_file_bytes(path), OLD) << what;
        } else {
          EXPECT_FALSE(fs::exists(path)) << what << ": " << huge(k);
        }
      }
      EXPECT_EQ(temporary_files_in(target), Names{}) << what;
      EXPECT_FALSE(fs::exists(target + "/LAST.TXT")) << what;
      break;
    }
  }
}

// Waits (at most 30 seconds) until the process writes a file in dir, then stops it there.
bool stop_while_writing(RunningProcess& p, const std::string& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!writes_in(p.pid, dir) && std::chrono::steady_clock::now() < deadline) {
  }
  p.signal(SIGSTOP);
  // An end of the process meanwhile is seen (and left to be collected) rather than waited past.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(p.pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED &&
         ::waitid(P_PID, static_cast<id_t>(p.pid), &info, WSTOPPED) == 0 && writes_in(p.pid, dir);
}

Bytes huge_then_next_archive() {
  const Bytes zeros(30'000'000, 0);
  const Bytes packed = method10_encode(zeros);
  ArchiveBuilder archive;
  archive.member(make_header("HUGE.BIN", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(zeros.size()), crc_of(zeros)),
                 packed);
  archive.stored("NEXT.TXT", bytes_of("next"));
  return archive_of(archive);
}

// A file that appears at a member's target while the member is being written (the existence test
// found nothing) is not replaced: nobody chose to replace it. The member is reported as a creation
// that failed, on the line after its "Finished. ", the run goes on and ends with exit code 4. So
// on a local file system (an unnamed file linked in) and on a FUSE one (a named file moved in).
TEST(HostEnvironment, AFileThatAppearsWhileAMemberIsWrittenIsKept) {
  const Bytes archive = huge_then_next_archive();
  Deliverable d;
  write_deliverable(d.exe(), archive, "TEST.EXE");
  const FuseDirectory fuse(d.dir.path());
  for (const std::string& place : {d.dir / "local", fuse.path()}) {
    if (place == fuse.path() && !fuse.mounted()) {
      std::cout << "no FUSE file system here (root and bindfs): that case is skipped\n";
      continue;
    }
    const std::string target = place + "/T";
    fs::create_directories(target);
    RunningProcess p({d.exe(), target}, d.dir.path());
    ASSERT_TRUE(stop_while_writing(p, target)) << place << ": the member was not seen in progress";
    ASSERT_FALSE(fs::exists(target + "/HUGE.BIN"));
    write_file_bytes(target + "/HUGE.BIN", OLD);
    p.signal(SIGCONT);
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 4) << place;
    const std::string shown = dos_form(target);
    EXPECT_TRUE(r.out.ends_with("Finished. \r\nCould not open " + shown + "\\HUGE.BIN\r\n" +
                                finished_line(shown + "\\NEXT.TXT")))
        << r.out;
    EXPECT_EQ(read_file_bytes(target + "/HUGE.BIN"), OLD) << place;
    EXPECT_EQ(names_in(target), (Names{"HUGE.BIN", "NEXT.TXT"})) << place;
  }
}

// A run killed (SIGKILL, which no handler sees) while it replaces a file under a temporary name
// leaves that file; the next run that creates a file in that directory removes it. Temporary
// names of other users, names of another form and a temporary file some run still holds stay.
TEST(HostEnvironment, TemporaryFilesOfKilledRunsAreRemovedByTheNextRun) {
  Deliverable d;
  ArchiveBuilder small;
  small.stored("OTHER.TXT", bytes_of("other"));
  write_deliverable(d.dir / "SMALL.EXE", archive_of(small), "SMALL.EXE");

  // Planted: files of a temporary file's name that are no left temporary file of a run (none
  // carries its inode's mark, one is held, one is another user's), and others that look like them.
  const std::string planted = d.dir / "PLANTED";
  fs::create_directory(planted);
  const Names kept = {".A.TXT.sfx-0123abcd", ".A.TXT.sfx-0123abc",  ".A.TXT.sfx-0123ABCD",
                      ".A.TXT.sfx-held0000", ".B.TXT.sfx-89abcdef", "A.TXT.sfx-0123abcd"};
  for (const std::string& name : kept) write_file_bytes(planted + "/" + name, OLD);
  ::rename((planted + "/.A.TXT.sfx-held0000").c_str(), (planted + "/.H.sfx-00000000").c_str());
  const int held = ::open((planted + "/.H.sfx-00000000").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((planted + "/.B.TXT.sfx-89abcdef").c_str(), 65534, 65534), 0);
  }
  ProcessResult r = run_process({d.dir / "SMALL.EXE", planted}, "", d.dir.path());
  ::close(held);
  EXPECT_EQ(r.exit_code, 0);
  Names expected = {".A.TXT.sfx-0123ABCD",
                    ".A.TXT.sfx-0123abc",
                    ".A.TXT.sfx-0123abcd",
                    ".B.TXT.sfx-89abcdef",
                    ".H.sfx-00000000",
                    "A.TXT.sfx-0123abcd",
                    "OTHER.TXT"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(planted), expected);
  EXPECT_EQ(read_file_bytes(planted + "/.A.TXT.sfx-0123abcd"), OLD);

  // Killed for real, on a file system where a replacement has its name while it is written.
  const FuseDirectory fuse(d.dir.path());
  if (!fuse.mounted()) GTEST_SKIP() << "no FUSE file system here (root and bindfs)";
  write_deliverable(d.exe(), huge_then_next_archive(), "TEST.EXE");
  const std::string target = fuse.path() + "/T";
  fs::create_directory(target);
  write_file_bytes(target + "/HUGE.BIN", OLD);
  RunningProcess p({d.exe(), "/W", target}, d.dir.path());
  ASSERT_TRUE(stop_while_writing(p, target));
  // Killed once data is written: the file has its marked name by then (before, a file created
  // under a first name may not have it yet). The file system keeps the first name, unlinked
  // while open, as a hidden file of its own until the file is closed.
  const auto own_temporaries = [&] {
    Names names = temporary_files_in(target);
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".fuse_hidden"); });
    return names;
  };
  p.signal(SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const Names names = own_temporaries();
    std::error_code error;
    // The size as the file system below has it: the mount may show an older one.
    const std::string below = d.dir / ("source/T/" + (names.empty() ? "" : names[0]));
    if (names.size() == 1 && fs::file_size(below, error) > 0 && !error) break;
    ::usleep(1000);
  }
  p.signal(SIGKILL);
  EXPECT_EQ(p.finish().exit_code, 128 + SIGKILL);
  const Names left = own_temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".HUGE.BIN.sfx-")) << left[0];
  EXPECT_EQ(read_file_bytes(target + "/HUGE.BIN"), OLD);
  r = run_process({d.dir / "SMALL.EXE", target}, "", d.dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(names_in(target), (Names{"HUGE.BIN", "OTHER.TXT"}));
}

// A file replaced with /W keeps its mode (without setuid bits, see above), its owner and group
// when the run is root's, and its extended attributes where the file system has them.
TEST(HostEnvironment, ReplacementKeepsModeOwnerAndAttributes) {
  Deliverable d;
  fs::create_directory(d.dir / "T");
  const std::string target = d.dir / "T/A.TXT";
  write_file_bytes(target, OLD);
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  const bool attributes = ::setxattr(target.c_str(), "user.origin", "kept", 4, 0) == 0;
  ArchiveBuilder archive;
  archive.stored("A.TXT", NEW);
  const ProcessResult r = d.run(archive_of(archive), {"/W", "T"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(d.file("T/A.TXT"), NEW);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  } else {
    std::cout << "no user extended attributes here: that check is skipped\n";
  }
}

// Runs that leave members unwritten end with exit code 4 and say why on the console: too few
// descriptors for a member's file, a target directory the user may not write (and a file the user
// may write in it, which cannot be replaced without writing through it), another user's file in a
// sticky directory; and a host without /proc, where the own file is found by the name it was
// started by.
TEST(HostEnvironment, MembersNotWrittenAndTheOwnFileWithoutProc) {
  // The sanitizers' runtime needs descriptors and /proc of its own.
  bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
  sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  sanitized = true;
#endif
#endif
  ArchiveBuilder archive;
  archive.stored("A.TXT", NEW);
  archive.stored("B.TXT", bytes_of("b"));
  const Bytes bytes = archive_of(archive);
  if (!sanitized) {
    Deliverable d;
    write_deliverable(d.exe(), bytes, "TEST.EXE");
    // Descriptors 0 to 2 and the own file, twice: none is left for a member's file.
    const ProcessResult r = start_with(
        d, "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 5;", {"/W", "T"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "Could not open T\\A.TXT\r\nCould not open T\\B.TXT\r\n");
  }
  if (::geteuid() == 0 &&
      std::system("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups true "
                  ">/dev/null 2>&1") == 0) {
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                "--regid=65534", "--clear-groups"};
    {
      Deliverable d;
      write_deliverable(d.exe(), bytes, "TEST.EXE");
      ::chmod(d.dir.path().c_str(), 0755);
      fs::create_directory(d.dir / "T");
      write_file_bytes(d.dir / "T/A.TXT", OLD);
      ASSERT_EQ(::chown((d.dir / "T/A.TXT").c_str(), 65534, 65534), 0);
      const ProcessResult r = d.start({"/W", "T"}, "", as_nobody);
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.out, "Could not open T\\A.TXT\r\nCould not open T\\B.TXT\r\n");
      EXPECT_EQ(d.file("T/A.TXT"), OLD);
    }
    {
      // A directory with the sticky bit that everyone may write (as /tmp): a file the user may
      // write there is replaced only when it is the user's own.
      Deliverable d;
      write_deliverable(d.exe(), bytes, "TEST.EXE");
      ::chmod(d.dir.path().c_str(), 0755);
      fs::create_directory(d.dir / "T");
      ::chmod((d.dir / "T").c_str(), 01777);
      for (const char* name : {"T/A.TXT", "T/B.TXT"}) {
        write_file_bytes(d.dir / name, OLD);
        ::chmod((d.dir / name).c_str(), 0666);
      }
      ASSERT_EQ(::chown((d.dir / "T/B.TXT").c_str(), 65534, 65534), 0);
      const ProcessResult r = d.start({"/W", "T"}, "", as_nobody);
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.out, "Could not open T\\A.TXT\r\n" + finished_line("T\\B.TXT"));
      EXPECT_EQ(d.file("T/A.TXT"), OLD);
      EXPECT_EQ(d.file("T/B.TXT"), bytes_of("b"));
      EXPECT_EQ(names_in(d.dir / "T"), (Names{"A.TXT", "B.TXT"}));
    }
  }
  if (!sanitized) {
    Deliverable d;
    write_deliverable(d.exe(), bytes, "TEST.EXE");
    const ProcessResult r =
        d.start({"OUT"}, "",
                {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 "umount -l /proc 2>/dev/null || exit 99; exec \"$0\" \"$@\""});
    if (r.exit_code == 99 || r.err.find("unshare") != std::string::npos) {
      std::cout << "no mount namespace without /proc here: that case is skipped\n";
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, finished_line("OUT\\A.TXT") + finished_line("OUT\\B.TXT"));
      EXPECT_EQ(d.file("OUT/A.TXT"), NEW);
    }
  }
}

// A signal while a question waits for its key on a terminal: the terminal gets its line mode and
// echo back before the signal ends the process.
TEST(HostEnvironment, SignalWhileAQuestionWaitsRestoresTheTerminal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM}) {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", OLD);
    ArchiveBuilder archive;
    archive.stored("A.TXT", NEW);
    write_deliverable(d.exe(), archive_of(archive), "TEST.EXE");
    RunningProcess p({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\"", d.exe()}, d.dir.path(), true);
    ASSERT_GE(p.terminal(), 0);
    ASSERT_TRUE(p.wait_for_output("Overwrite it? [Y/N]:")) << p.output;
    // The prompt reaches the terminal just before the key is asked for: wait for the mode to
    // change rather than race the program to it.
    struct termios mode {};
    for (int tries = 0; tries < 500; ++tries) {
      ASSERT_EQ(::tcgetattr(p.terminal(), &mode), 0);
      if ((mode.c_lflag & (ICANON | ECHO)) == 0) break;
      ::usleep(10000);
    }
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "one key at a time while the question waits";
    p.signal(signal_number);
    // The process's end, seen without collecting it: the terminal stays open on this side.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(::tcgetattr(p.terminal(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
        << signal_number;
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 128 + signal_number);
    EXPECT_EQ(d.file("A.TXT"), OLD);
    EXPECT_EQ(d.listing(), Names{"A.TXT"});
  }
}

// Waits until the terminal's line mode and echo are on (cooked) or off (one key at a time).
bool terminal_becomes(int terminal, bool cooked) {
  for (int tries = 0; tries < 1000; ++tries) {
    struct termios mode {};
    if (::tcgetattr(terminal, &mode) != 0) return false;
    if (((mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO)) == cooked) return true;
    ::usleep(10000);
  }
  return false;
}

// At a question on a terminal, Ctrl-D is the end of input: nothing echoed, the question answered
// no, the member not written. Ctrl-Z stops the program with the terminal in its own mode again,
// and once the shell continues it (fg) the question takes one key at a time again.
TEST(HostEnvironment, CtrlDAndCtrlZAtAQuestionOnATerminal) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", NEW);
  const Bytes bytes = archive_of(archive);
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:";
  {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", OLD);
    write_deliverable(d.exe(), bytes, "TEST.EXE");
    RunningProcess p({d.exe()}, d.dir.path(), true);
    ASSERT_TRUE(p.wait_for_output(question)) << p.output;
    ASSERT_TRUE(terminal_becomes(p.terminal(), false));
    p.send("\x04");
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 4);
    // The line ends behind the question, nothing echoed (the terminal adds a CR of its own).
    EXPECT_TRUE(r.out.ends_with(question + "\r\r\n")) << r.out;
    EXPECT_EQ(d.file("A.TXT"), OLD);
  }
  {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", OLD);
    write_deliverable(d.exe(), bytes, "TEST.EXE");
    // A shell with job control: the program stopped, the terminal's mode kept, then fg.
    RunningProcess p({"/bin/sh", "-c", "set -m; \"$0\"; stty -a >MODES; fg", d.exe()}, d.dir.path(),
                     true);
    ASSERT_TRUE(p.wait_for_output(question)) << p.output;
    ASSERT_TRUE(terminal_becomes(p.terminal(), false));
    p.send("\x1A");
    for (int tries = 0; tries < 1000 && !d.exists("MODES"); ++tries) ::usleep(10000);
    ASSERT_TRUE(terminal_becomes(p.terminal(), false)) << "one key at a time after fg";
    p.send("Y");
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(d.file("A.TXT"), NEW);
    const std::string modes(reinterpret_cast<const char*>(d.file("MODES").data()),
                            d.file("MODES").size());
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  }
}

// Disks that refuse the member's file: no free inode, a read-only mount (for a new file, one that
// exists, one whose directories /P must first make, one in a target directory still to be made).
// All are disk errors: "Disk Error" (DOS codes 39 and 19), exit code 7, and the run ends there.
TEST(HostEnvironment, FullInodeTableAndReadOnlyMountAreDiskErrors) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting file systems needs root";
  enum Kind { NO_INODE, READ_ONLY_NEW, READ_ONLY_EXISTING, READ_ONLY_PATH, READ_ONLY_TARGET };
  for (const Kind kind :
       {NO_INODE, READ_ONLY_NEW, READ_ONLY_EXISTING, READ_ONLY_PATH, READ_ONLY_TARGET}) {
    Deliverable d;
    const std::string disk = d.dir / "disk";
    fs::create_directory(disk);
    if (kind == NO_INODE) {
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
      }
      for (int i = 0; i < 100; ++i) {
        const std::string filler = disk + "/F" + std::to_string(i);
        if (::close(::open(filler.c_str(), O_CREAT | O_WRONLY, 0644)) != 0) break;
      }
    } else {
      const std::string source = d.dir / "source";
      fs::create_directory(source);
      write_file_bytes(source + "/A.TXT", OLD);
      if (::mount(source.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here";
      }
      if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ::umount(disk.c_str());
        GTEST_SKIP() << "cannot make a mount read-only here";
      }
    }
    const Names before = names_in(disk);
    ArchiveBuilder archive;
    archive.stored(kind == NO_INODE || kind == READ_ONLY_EXISTING ? "A.TXT" : "NEW.TXT", NEW);
    archive.stored("NEXT.TXT", bytes_of("next"));
    archive.end_marker();
    archive.record(RECORD_STORED_PATH, 1, "SUB\\DEEP\\");
    archive.final_record();
    const ProcessResult r =
        d.run(archive.bytes(), {"/W", kind == READ_ONLY_PATH ? "/P" : "/N",
                                kind == READ_ONLY_TARGET ? "disk/NEW" : "disk"});
    const Names after = names_in(disk);
    const Bytes existing = kind == NO_INODE ? Bytes{} : read_file_bytes(disk + "/A.TXT");
    ::umount(disk.c_str());
    EXPECT_EQ(r.exit_code, 7) << kind;
    EXPECT_EQ(r.out, "Disk Error\r\n") << kind;
    EXPECT_EQ(after, before) << kind;
    if (kind != NO_INODE) {
      EXPECT_EQ(existing, OLD) << kind;
    }
  }
}

// The own file is opened as the program that runs: from a directory whose name holds a
// backslash (beside a directory that the DOS form of that name would mean), through a path of
// more than 1,023 bytes, and after the file was deleted while a question waited.
TEST(HostEnvironment, OwnFileIsTheRunningProgramWhateverItsPath) {
  ArchiveBuilder own;
  own.stored("OWN.TXT", bytes_of("own"));
  own.end_marker();
  own.record(RECORD_REMARK, 0, "archive remark");
  own.final_record();
  ArchiveBuilder decoy;
  decoy.stored("DECOY.TXT", bytes_of("decoy"));
  const Bytes decoy_bytes = archive_of(decoy);
  const std::string expected =
      "archive remark\r\nContinue? [Y/N]:Y\r\n" + finished_line("OUT\\OWN.TXT");

  {
    TempDir dir;
    fs::create_directories(dir / "a/b");
    write_deliverable(dir / "a/b/TEST.EXE", decoy_bytes, "TEST.EXE");
    fs::create_directory(dir / "a\\b");
    write_deliverable(dir / "a\\b/TEST.EXE", own.bytes(), "TEST.EXE");
    const ProcessResult r = run_process({dir / "a\\b/TEST.EXE", "OUT"}, "Y", dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(read_file_bytes(dir / "OUT/OWN.TXT"), bytes_of("own"));
  }
  {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() <= 1100) deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    write_deliverable(deep + "/TEST.EXE", own.bytes(), "TEST.EXE");
    const ProcessResult r = run_process({deep + "/TEST.EXE", "OUT"}, "Y", dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
  }
  {
    TempDir dir;
    write_deliverable(dir / "TEST.EXE", own.bytes(), "TEST.EXE");
    RunningProcess p({dir / "TEST.EXE", "OUT"}, dir.path());
    ASSERT_TRUE(p.wait_for_output("Continue? [Y/N]:"));
    fs::remove(dir / "TEST.EXE");
    p.send("Y");
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(read_file_bytes(dir / "OUT/OWN.TXT"), bytes_of("own"));
  }
}

}  // namespace
