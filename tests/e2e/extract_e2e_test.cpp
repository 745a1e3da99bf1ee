// Member extraction as a user sees it: the built extractor run as a process on archives the tests
// build, with exact console bytes, the files it leaves, their times and the exit code.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "packer/method10_encoder.h"
#include "tests/e2e/e2e_run.h"
#include "tests/support/paths.h"

namespace {

using Names = std::vector<std::string>;

// Changes the builder it is given, so call it once, after the last member. Tests with stored paths
// close the archive themselves, because those records go between the end marker and the final
// record.
Bytes archive_of(ArchiveBuilder& archive) {
  archive.end_marker().final_record();
  return archive.bytes();
}

// The bare image's archive_offset lies far behind its end: the first header read meets the end of
// the file, which the member loop reports as a header it cannot find: no member was written.
TEST(Extraction, BareImageFindsNoArchive) {
  Deliverable d;
  std::filesystem::copy_file(test_paths::extractor(), d.exe());
  const ProcessResult r = d.start({"/W"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "Warning!  Encountered bad archive header!\r\n");
  EXPECT_EQ(d.listing(), Names{});
}

TEST(Extraction, ArchiveWithoutMembersPrintsNothing) {
  Deliverable d;
  ArchiveBuilder archive;
  // The end marker is the first thing the extractor meets here; unlike the bare image above, that
  // is a normal end without a warning.
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.listing(), Names{});
}

TEST(Extraction, StoredMembersWithTheirDatesAndTimes) {
  Deliverable d;
  ArchiveBuilder archive;
  const Bytes big = pattern_bytes(150000);  // several chunks of the largest input buffer
  const Bytes small = bytes_of("hello, world\r\n");
  // DOS times count seconds in steps of two, so the even seconds used here come back exactly. They
  // carry no time zone, hence the comparison with local_time below.
  archive.stored("BIG.BIN", big, dos_date(2001, 7, 15), dos_time(13, 45, 58));
  archive.stored("EMPTY.TXT", {}, dos_date(1980, 1, 1), dos_time(0, 0, 0));
  archive.stored("README.TXT", small, dos_date(2023, 12, 31), dos_time(23, 59, 30));
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            finished_line("BIG.BIN") + finished_line("EMPTY.TXT") + finished_line("README.TXT"));
  EXPECT_EQ(d.file("BIG.BIN"), big);
  EXPECT_TRUE(d.file("EMPTY.TXT").empty());
  EXPECT_EQ(d.file("README.TXT"), small);
  EXPECT_EQ(d.mtime("BIG.BIN"), local_time(2001, 7, 15, 13, 45, 58));
  EXPECT_EQ(d.mtime("EMPTY.TXT"), local_time(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(d.mtime("README.TXT"), local_time(2023, 12, 31, 23, 59, 30));
}

TEST(Extraction, DatesThatNameNoMomentLeaveTheFileItsTime) {
  // Each pair has one field out of range, such as month 13 or 29 February in a year that is no
  // leap year. In 0x001E the low five bits are 30, which stands for 30 * 2 = 60 seconds.
  const std::uint16_t bad_dates[][2] = {
      {dos_date(2000, 0, 1), dos_time(12, 0, 0)},  {dos_date(2000, 13, 1), dos_time(12, 0, 0)},
      {dos_date(2000, 2, 30), dos_time(12, 0, 0)}, {dos_date(2001, 2, 29), dos_time(12, 0, 0)},
      {dos_date(2000, 4, 0), dos_time(12, 0, 0)},  {dos_date(2000, 1, 1), dos_time(24, 0, 0)},
      {dos_date(2000, 1, 1), dos_time(12, 60, 0)}, {dos_date(2000, 1, 1), 0x001E},  // 60 seconds
  };
  Deliverable d;
  ArchiveBuilder archive;
  int n = 0;
  std::string expected;
  for (const auto& dt : bad_dates) {
    const std::string name = "BAD" + std::to_string(n++) + ".TXT";
    archive.stored(name, bytes_of("x"), dt[0], dt[1]);
    expected += finished_line(name);
  }
  // A valid leap day after the bad dates shows that 29 February is judged by its year and that the
  // earlier members leave no trace.
  archive.stored("LEAP.TXT", bytes_of("y"), dos_date(2000, 2, 29), dos_time(6, 7, 8));
  expected += finished_line("LEAP.TXT");
  const std::time_t before = std::time(nullptr);
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
  for (int i = 0; i < n; ++i) {
    const std::string name = "BAD" + std::to_string(i) + ".TXT";
    EXPECT_EQ(d.file(name), bytes_of("x"));
    // The table's dates lie in 2000 and 2001, so applying one would put the time far below before;
    // the two seconds allow for file times coarser than the clock.
    EXPECT_GE(d.mtime(name), before - 2) << name;
  }
  EXPECT_EQ(d.mtime("LEAP.TXT"), local_time(2000, 2, 29, 6, 7, 8));
}

TEST(Extraction, UnsupportedMethodsAreSkipped) {
  Deliverable d;
  ArchiveBuilder archive;
  std::string expected;
  for (const std::uint8_t method : {1, 3, 4, 5, 6, 7, 8, 9}) {
    const Bytes data = pattern_bytes(40, method);
    archive.member(make_header("M.BIN", method, 40, 40, crc_of(data)), data);
    expected += "compression type " + std::to_string(method) + " not supported.\r\n";
  }
  archive.stored("GOOD.TXT", bytes_of("good"));
  expected += finished_line("GOOD.TXT");
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(d.listing(), Names{"GOOD.TXT"});
}

TEST(Extraction, ExistingFileAndTheOverwriteQuestion) {
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:";
  const struct {
    std::vector<std::string> args;
    std::string keys;
    std::string out;
    std::string content;
    int exit_code;
  } cases[] = {
      {{"/W"}, "", finished_line("A.TXT"), "new", 0},
      {{}, "N", question + "N\r\n", "old", 0},
      {{}, "y", question + "y\r\n" + finished_line("A.TXT"), "new", 0},
      {{}, "xy", question + "xy\r\n" + finished_line("A.TXT"), "new", 0},
      // The end of input answers no, and nobody chose to skip the member: not written.
      {{}, "", question + "\r\n", "old", 4},
      // A Ctrl-Z byte in the input is a key like any other, not its end.
      {{}, "\x1Ay", question + "\x1Ay\r\n" + finished_line("A.TXT"), "new", 0},
  };
  for (const auto& c : cases) {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", bytes_of("old"));
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("new"));
    const ProcessResult r = d.run(archive_of(archive), c.args, c.keys);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.keys;
    EXPECT_EQ(r.out, c.out) << c.keys;
    EXPECT_EQ(d.file("A.TXT"), bytes_of(c.content)) << c.keys;
  }
}

// Runs the deliverable as an unprivileged user where that is possible (root's writes are not
// stopped by permission bits).
bool can_run_unprivileged() {
  // Tries the change of user on the harmless command true, which also shows whether setpriv is
  // installed. For a user other than root the first condition fails and no command is started.
  return ::geteuid() == 0 && std::system(
                                 "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups true "
                                 ">/dev/null 2>&1") == 0;
}

TEST(Extraction, ReadOnlyExistingFileCannotBeReplaced) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("RO.TXT", bytes_of("new"));
  archive.stored("NEXT.TXT", bytes_of("next"));
  write_deliverable(d.exe(), archive_of(archive), "TEST.EXE");
  write_file_bytes(d.dir / "RO.TXT", bytes_of("old"));
  ::chmod((d.dir / "RO.TXT").c_str(), 0444);

  std::vector<std::string> prefix;
  bool immutable = false;
  if (can_run_unprivileged()) {
    ::chmod(d.dir.path().c_str(), 0777);
    EXPECT_EQ(::chown((d.dir / "RO.TXT").c_str(), 65534, 65534), 0);
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else if (::geteuid() == 0) {
    immutable = std::system(("chattr +i " + (d.dir / "RO.TXT") + " 2>/dev/null").c_str()) == 0;
    if (!immutable) GTEST_SKIP() << "neither an unprivileged run nor an immutable file is possible";
  }
  const ProcessResult r = d.start({}, "Y", prefix);
  if (immutable) std::system(("chattr -i " + (d.dir / "RO.TXT")).c_str());
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "RO.TXT exists.  Overwrite it? [Y/N]:Y\r\nCould not open RO.TXT\r\n" +
                       finished_line("NEXT.TXT"));
  EXPECT_EQ(d.file("RO.TXT"), bytes_of("old"));
  EXPECT_EQ(d.file("NEXT.TXT"), bytes_of("next"));
}

// The deliverable's own file is never replaced, under its own name or a hard link's, as DOS
// refuses to replace a running program's file: "Could not open", the run goes on, exit code 4.
TEST(Extraction, OwnFileIsNeverReplaced) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("TEST.EXE", bytes_of("not the program"));
  archive.stored("LINK.EXE", bytes_of("not the program"));
  archive.stored("NEXT.TXT", bytes_of("next"));
  write_deliverable(d.exe(), archive_of(archive), "TEST.EXE");
  std::filesystem::create_hard_link(d.exe(), d.dir / "LINK.EXE");
  const Bytes own = read_file_bytes(d.exe());
  const ProcessResult r = d.start({"/W"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out,
            "Could not open TEST.EXE\r\nCould not open LINK.EXE\r\n" + finished_line("NEXT.TXT"));
  EXPECT_EQ(read_file_bytes(d.exe()), own);
  EXPECT_EQ(d.file("LINK.EXE"), own);
}

TEST(Extraction, DirectoryWithTheMembersName) {
  Deliverable d;
  std::filesystem::create_directory(d.dir / "A.TXT");
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("data"));
  archive.stored("B.TXT", bytes_of("b"));
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "Could not open A.TXT\r\n" + finished_line("B.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(d.dir / "A.TXT"));
}

TEST(Extraction, StoredPathsMakeMissingDirectoriesWithP) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("a"));
  archive.stored("B.TXT", bytes_of("b"));
  archive.end_marker();
  // The number is the member's position in the archive, counted from 1. The empty path for member
  // 2 puts B.TXT directly into the target directory.
  archive.record(RECORD_STORED_PATH, 1, "SUB\\DEEP\\");
  archive.record(RECORD_STORED_PATH, 2, "");
  archive.final_record();

  Deliverable with_p;
  ProcessResult r = with_p.run(archive.bytes(), {"/P", "OUT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, finished_line("OUT\\SUB\\DEEP\\A.TXT") + finished_line("OUT\\B.TXT"));
  // The console shows backslashes while the listing has the host's slashes; OUT itself did not
  // exist and was made as well.
  EXPECT_EQ(with_p.listing(),
            (Names{"OUT", "OUT/B.TXT", "OUT/SUB", "OUT/SUB/DEEP", "OUT/SUB/DEEP/A.TXT"}));

  Deliverable without_p;
  // Without /P the same records have no effect, so both files land side by side in the current
  // directory.
  r = without_p.run(archive.bytes());
  EXPECT_EQ(r.out, finished_line("A.TXT") + finished_line("B.TXT"));
  EXPECT_EQ(without_p.listing(), (Names{"A.TXT", "B.TXT"}));
}

TEST(Extraction, CrcMismatchLeavesNoFileAndTheRunGoesOn) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.member(make_header("BAD.TXT", METHOD_STORED, 5, 5, 0x1234), bytes_of("12345"));
  archive.stored("GOOD.TXT", bytes_of("fine"));
  const ProcessResult r = d.run(archive_of(archive));
  // The exit code stays 1 although a later member succeeds; the damaged file is removed again.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, mismatch_line("BAD.TXT") + finished_line("GOOD.TXT"));
  EXPECT_EQ(d.listing(), Names{"GOOD.TXT"});
}

TEST(Extraction, MoreDataThanTheUnpackedSizeIsDamage) {
  Deliverable d;
  ArchiveBuilder archive;
  const Bytes data = pattern_bytes(100000);
  // The CRC covers the full 100000 bytes and is correct, so only the claimed size of 10 makes this
  // damage. NEXT.TXT is still found behind the packed data.
  archive.member(make_header("BIG.BIN", METHOD_STORED, 100000, 10, crc_of(data)), data);
  archive.stored("NEXT.TXT", bytes_of("n"));
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, mismatch_line("BIG.BIN") + finished_line("NEXT.TXT"));
  EXPECT_EQ(d.listing(), Names{"NEXT.TXT"});
}

// Dots inside a name, names that only begin like a device, long and lower-case names: all as
// they are.
TEST(Extraction, NamesDosCouldMakeStayAsTheyAre) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A..B", bytes_of("1"));
  archive.stored("CONFIG.SYS", bytes_of("2"));
  archive.stored("COM10", bytes_of("3"));
  archive.stored("lpt0.txt", bytes_of("4"));
  archive.stored("long_name.txt", bytes_of("5"));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 2, "X..Y\\NULL\\");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, finished_line("A..B") + finished_line("X..Y\\NULL\\CONFIG.SYS") +
                       finished_line("COM10") + finished_line("lpt0.txt") +
                       finished_line("long_name.txt"));
  EXPECT_EQ(d.file("X..Y/NULL/CONFIG.SYS"), bytes_of("2"));
  EXPECT_EQ(d.file("long_name.txt"), bytes_of("5"));
}

TEST(Extraction, NameWithoutNulIsTakenAsItsThirteenBytes) {
  Deliverable d;
  ArchiveBuilder archive;
  // 8 + 1 + 4 = 13 characters; reading on to a NUL would draw the header bytes behind the field
  // into the name. The second name has 12 and leaves room for its NUL.
  archive.stored("ABCDEFGH.IJKL", bytes_of("13"));  // fills the field, no NUL
  archive.stored("TWELVE12.TXT", bytes_of("12"));
  const ProcessResult r = d.run(archive_of(archive));
  EXPECT_EQ(r.out, finished_line("ABCDEFGH.IJKL") + finished_line("TWELVE12.TXT"));
  EXPECT_EQ(d.listing(), (Names{"ABCDEFGH.IJKL", "TWELVE12.TXT"}));
}

// A target directory of 79 characters, a stored path of 79 and the name reach the 159 characters
// the target path holds; one more and the member is refused.
TEST(Extraction, TargetPathsBeyondTheirBufferAreRefused) {
  const std::string dir(78, 'D');
  const std::string stored = std::string(78, 'S') + "\\";
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A", bytes_of("fits"));
  archive.stored("AB", bytes_of("too long"));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, stored);
  archive.record(RECORD_STORED_PATH, 2, stored);
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P", dir});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, finished_line(dir + "\\" + stored + "A") + "Could not open " + dir + "\\" +
                       stored + "AB\r\n");
  EXPECT_EQ(d.file(dir + "/" + std::string(78, 'S') + "/A"), bytes_of("fits"));
}

// A target word that target_dir cannot hold (79 characters and the backslash appended) is a
// command line refused before anything is opened.
TEST(Extraction, OverlongTargetWordIsRefused) {
  for (const std::size_t length : {79, 125}) {
    Deliverable d;
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("a"));
    const std::string word(length, 'T');
    const ProcessResult r = d.run(archive_of(archive), {word});
    EXPECT_EQ(r.exit_code, 3) << length;
    EXPECT_EQ(r.out, "") << length;
    EXPECT_EQ(r.err, "TEST.EXE: refused \"" + word +
                         "\": a target directory has at most 79 characters, its closing backslash "
                         "included; nothing was extracted\n")
        << length;
    EXPECT_EQ(d.listing(), Names{}) << length;
  }
  // 78 characters fit.
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("a"));
  const ProcessResult r = d.run(archive_of(archive), {std::string(78, 'T')});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(d.file(std::string(78, 'T') + "/A.TXT"), bytes_of("a"));
}

// --list shows each member's size, date, time and stored path; --test decodes and checks every
// member, writing nothing. Neither asks a question (the archive's remark is shown). --test ends
// with the exit code an extraction with /P would have, refusing the names it refuses; --list,
// which decodes nothing and judges no name, with what reading the headers found.
TEST(Extraction, ListAndTestWriteNothing) {
  const Bytes text = pattern_bytes(5000);
  const Bytes packed = method10_encode(text);
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("abc"));
  archive.member(make_header("B.TXT", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                             static_cast<std::uint32_t>(text.size()), crc_of(text),
                             dos_date(1994, 6, 1), dos_time(9, 30, 0)),
                 packed);
  archive.member(make_header("BAD.TXT", METHOD_STORED, 5, 5, 0x1234), bytes_of("12345"));
  archive.end_marker();
  archive.record(RECORD_REMARK, 0, "remark");
  archive.record(RECORD_STORED_PATH, 2, "SUB\\");
  archive.final_record();
  Deliverable d;
  write_file_bytes(d.dir / "A.TXT", bytes_of("old"));

  ProcessResult r = d.run(archive.bytes(), {"--list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "remark\r\n"
            "         3  2025-01-01 12:00  A.TXT\r\n"
            "      5000  1994-06-01 09:30  SUB\\B.TXT\r\n"
            "         5  2025-01-01 12:00  BAD.TXT\r\n");
  const auto tested = [](const std::string& path, const std::string& end) {
    return "Testing " + path + bar_start() + full_bar() + end + "\r\n";
  };
  r = d.start({"--test"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "remark\r\n" + tested("A.TXT", "Finished. ") +
                       tested("SUB\\B.TXT", "Finished. ") +
                       tested("BAD.TXT", "CRC mismatch, file damaged."));
  EXPECT_EQ(d.listing(), Names{"A.TXT"});
  EXPECT_EQ(d.file("A.TXT"), bytes_of("old"));

  // A member lost to damage, or of a method not handled: 4, as for an extraction.
  ArchiveBuilder damaged;
  damaged.member(make_header("M.BIN", 5, 3, 3, 0), bytes_of("xyz"));
  damaged.raw(bytes_of("not a header at all, not a header at all"));
  damaged.stored("C.TXT", bytes_of("c"));
  const Bytes damaged_bytes = archive_of(damaged);
  r = d.run(damaged_bytes, {"--test"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_TRUE(r.out.starts_with("compression type 5 not supported.\r\n")) << r.out;
  r = d.start({"--list"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_TRUE(
      r.out.starts_with("         3  2025-01-01 12:00  M.BIN\r\n"
                        "Warning!  Encountered bad archive header!\r\n"))
      << r.out;
  EXPECT_EQ(d.listing(), Names{"A.TXT"});

  // Names and stored paths an extraction refuses: refused alike, 4.
  ArchiveBuilder refused;
  refused.stored(".bashrc", bytes_of("b"));
  refused.stored("CON", bytes_of("c"));
  refused.stored("UP.TXT", bytes_of("u"));
  refused.stored("OK.TXT", bytes_of("k"));
  refused.end_marker();
  refused.record(RECORD_STORED_PATH, 3, "..\\");
  refused.record(RECORD_STORED_PATH, 4, "SUB\\");
  refused.final_record();
  r = d.run(refused.bytes(), {"--test"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "Could not open .bashrc\r\nCould not open CON\r\nCould not open ..\\UP.TXT\r\n" +
                       tested("SUB\\OK.TXT", "Finished. "));
  r = d.start({"--list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(d.listing(), Names{"A.TXT"});
}

// A disk that fills up: a small tmpfs, mounted when the tests run as root.
TEST(Extraction, FullDiskEndsTheRunWithExitCodeSeven) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  Deliverable d;
  const std::string disk = d.dir / "disk";
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ArchiveBuilder archive;
  // 300000 bytes cannot fit into the 64 KB of the mounted disk, so a write fails partway through
  // the member.
  archive.stored("HUGE.BIN", pattern_bytes(300000));
  archive.stored("NEXT.TXT", bytes_of("n"));
  // The deliverable lies outside the small disk and so takes none of its space; the disk is only
  // the working directory, which is where members go without a target word.
  write_deliverable(d.exe(), archive_of(archive), "TEST.EXE");
  const ProcessResult r = run_process({d.exe()}, "", disk);
  std::vector<std::string> left;
  // The names are collected before the unmount, since the contents of a tmpfs are gone after it.
  for (const auto& e : std::filesystem::directory_iterator(disk)) left.push_back(e.path().string());
  ::umount(disk.c_str());
  EXPECT_EQ(r.exit_code, 7);
  // "Expanding HUGE.BIN" has 10 + 8 = 18 characters. The number of cells drawn before the failure
  // depends on how much the disk took, so only the start and the end of the output are compared.
  EXPECT_EQ(r.out.substr(0, 18 + bar_start().size()), "Expanding HUGE.BIN" + bar_start());
  EXPECT_TRUE(r.out.ends_with("Disk full or write error\r\n")) << r.out;
  // Unlike a CRC mismatch, a failed write ends the whole run, so the next member is not even
  // announced.
  EXPECT_EQ(r.out.find("NEXT.TXT"), std::string::npos);
  // The partly written HUGE.BIN must not stay behind on the disk.
  EXPECT_TRUE(left.empty());
}

}  // namespace
