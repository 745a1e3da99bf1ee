// sfxtool end to end, as real processes: create, bind, list, test and extract on real files, the
// deliverables it makes run by the real extractor, its refusals and errors, and the safety rules
// of extract against hostile archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "archive/archive_format.h"
#include "packer/dos_time.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

namespace {

// The counterpart of write_text for binary data: missing parent directories are made first, those
// already there are left alone.
void write_bytes(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  write_file_bytes(path, bytes);
}

// Whole seconds only. If stat fails, the zeroed struct gives 0, so a missing file fails a
// comparison with a real time instead of yielding garbage.
std::time_t mtime_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtime;
}

// Sets the access time as well as the modification time, each to a whole second; utimensat takes
// them in that order.
void set_mtime(const std::string& path, std::time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A tree of inputs with sub-directories, a name that needs mapping and an empty file.
struct InputTree {
  InputTree() {
    write_text(dir / "in/README.TXT", repeated("Read me, line ", 300));
    write_text(dir / "in/docs/manual.txt", repeated("The manual says ", 2000));
    write_text(dir / "in/docs/Long File Name.text", "mapped\n");
    write_bytes(dir / "in/data/random.bin", pattern_bytes(30000));
    write_text(dir / "in/data/empty.dat", "");
    write_text(dir / "in/data/sub/deep.txt", "deep down\n");
    // Done after the write, which would otherwise reset the time. The second is even, and DOS
    // times count in steps of two, so this one can be stored exactly.
    set_mtime(dir / "in/README.TXT", 800000000);  // 1995
  }
  // The DOS path of each member as the extractor writes it with /P, and its source, which is
  // also where sfxtool extract puts it.
  std::vector<std::pair<std::string, std::string>> expected() const {
    // The one name that needs more than upper case is Long File Name.text: spaces become
    // underscores, the base is cut to eight characters and the extension to three, giving
    // LONG_FIL.TEX.
    return {{"DATA/EMPTY.DAT", "data/empty.dat"},
            {"DATA/RANDOM.BIN", "data/random.bin"},
            {"DATA/SUB/DEEP.TXT", "data/sub/deep.txt"},
            {"DOCS/LONG_FIL.TEX", "docs/Long File Name.text"},
            {"DOCS/MANUAL.TXT", "docs/manual.txt"},
            {"README.TXT", "README.TXT"}};
  }
  // The tests put their outputs here beside in/, not inside it, where a later run would pack them
  // as inputs.
  TempDir dir;
};

}  // namespace

// Takes one deliverable through list, test and extract, then runs it, and compares both sets of
// files with the sources: extract by host name, the extractor by DOS name.
TEST(Sfxtool, CreateListTestAndExtractATree) {
  InputTree t;
  const std::string out = t.dir / "PACK.EXE";
  const ProcessResult created = sfxtool({"create", out, "-C", t.dir / "in", "."});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  // Five of the six names only change case, which is not reported as a mapping.
  EXPECT_EQ(occurrences(created.err, "mapped "), 1u) << created.err;
  EXPECT_NE(created.err.find("Long File Name.text -> DOCS/LONG_FIL.TEX"), std::string::npos);

  const ProcessResult listed = sfxtool({"list", out});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("self name PACK.EXE"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("6 members"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  DATA/SUB/DEEP.TXT\n"), std::string::npos) << listed.out;
  // The expected date goes through the packer's own conversion, not a literal, so the listing is
  // compared with what the packer would store.
  EXPECT_NE(listed.out.find(format_dos_date(dos_stamp(800000000).date)), std::string::npos);

  const ProcessResult tested = sfxtool({"test", out});
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
  EXPECT_EQ(occurrences(tested.out, "OK      "), 6u) << tested.out;

  const ProcessResult extracted = sfxtool({"extract", out, "-d", t.dir / "x", "--paths"});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  // Under the host names it was packed from.
  for (const auto& [member, source] : t.expected()) {
    EXPECT_EQ(read_file_bytes(t.dir / ("x/" + source)), read_file_bytes(t.dir / ("in/" + source)))
        << source;
  }
  // The time has to survive packing and extraction to the second.
  EXPECT_EQ(mtime_of(t.dir / "x/README.TXT"), 800000000);

  // The deliverable itself, run by the extractor with /P, gives the same files.
  fs::create_directories(t.dir / "run");
  // The third argument is the working directory, which is where the deliverable puts its files.
  const ProcessResult run = run_process({out, "/P"}, "", t.dir / "run");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (const auto& [member, source] : t.expected()) {
    EXPECT_EQ(read_file_bytes(t.dir / ("run/" + member)), read_file_bytes(t.dir / ("in/" + source)))
        << member;
  }

  // With --flat every member lands in the one directory.
  const ProcessResult flat = sfxtool({"extract", out, "-d", t.dir / "flat", "--flat"});
  ASSERT_EQ(flat.exit_code, 0) << flat.out;
  // deep.txt was packed from data/sub; --flat drops the directories but keeps the host's
  // lower-case name.
  EXPECT_TRUE(fs::exists(t.dir / "flat/deep.txt"));
}

TEST(Sfxtool, ArchiveOnlyThenBindMakesTheSameDeliverable) {
  InputTree t;
  // Both runs force the same method on the same inputs, so their archives can be compared byte for
  // byte.
  ASSERT_EQ(
      sfxtool({"create", t.dir / "PACK.EXE", "--method", "11", "-C", t.dir / "in", "."}).exit_code,
      0);
  ASSERT_EQ(sfxtool({"create", "--archive-only", "--method", "11", t.dir / "PACK.ARC", "-C",
                     t.dir / "in", "."})
                .exit_code,
            0);
  const Bytes archive = read_file_bytes(t.dir / "PACK.ARC");
  ASSERT_FALSE(archive.empty());
  // With no image in front, the file starts at the first member header, whose first byte is 0x1A.
  // The check for an empty file has to come before this index.
  EXPECT_EQ(archive[0], 0x1A);
  EXPECT_EQ(sfxtool({"list", t.dir / "PACK.ARC"}).exit_code, 0);

  const ProcessResult bound = sfxtool({"bind", t.dir / "PACK.ARC", t.dir / "pack.exe"});
  ASSERT_EQ(bound.exit_code, 0) << bound.err;
  // pack.exe yields the self name PACK.EXE, so even that field agrees. The two paths differ only
  // in case and are separate files only on a case-sensitive file system.
  EXPECT_EQ(read_file_bytes(t.dir / "pack.exe"), read_file_bytes(t.dir / "PACK.EXE"));

  // A name that is no 8.3 name gives a mapped self name, reported; --name sets it outright.
  const ProcessResult odd = sfxtool({"bind", t.dir / "PACK.ARC", t.dir / "my-deliverable.exe"});
  ASSERT_EQ(odd.exit_code, 0);
  // MY-DELIVERABLE is cut to its first eight characters. The mapping is only reported: the exit
  // code stays 0.
  EXPECT_NE(odd.err.find("MY-DELIV.EXE"), std::string::npos) << odd.err;
  ASSERT_EQ(sfxtool({"bind", "--name", "SETUP.EXE", t.dir / "PACK.ARC", t.dir / "b.exe"}).exit_code,
            0);
  // Without --name the file name b.exe would have decided the self name.
  EXPECT_NE(sfxtool({"list", t.dir / "b.exe"}).out.find("self name SETUP.EXE"), std::string::npos);
}

TEST(Sfxtool, ForcedMethodsRemarksAndClampedTimes) {
  TempDir dir;
  write_text(dir / "in/a.txt", repeated("alpha ", 500));
  write_text(dir / "in/b.txt", repeated("beta ", 500));
  set_mtime(dir / "in/b.txt", 100000000);  // 1973: before DOS's first date
  const ProcessResult created = sfxtool({"create", dir / "R.EXE", "--method", "10", "--remark",
                                         "H\xC3\xA9llo\nworld", "-C", dir / "in", "."});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  // A time that DOS cannot hold is moved to the nearest one it can and reported; create still
  // succeeds.
  EXPECT_NE(created.err.find("outside DOS's range, stored as 1980-01-01 00:00:00"),
            std::string::npos)
      << created.err;

  const ProcessResult json = sfxtool({"list", "--json", dir / "R.EXE"});
  ASSERT_EQ(json.exit_code, 0);
  EXPECT_EQ(occurrences(json.out, "\"method\": 10"), 2u) << json.out;
  // JSON keeps the remark as a single string with its line end escaped, while the table below
  // splits it into one "Remark: " line for each line of text.
  EXPECT_NE(json.out.find("\"remarks\": [\n    \"H\xC3\xA9llo\\nworld\"\n  ]"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"date\": \"1980-01-01\""), std::string::npos);

  const ProcessResult table = sfxtool({"list", dir / "R.EXE"});
  EXPECT_NE(table.out.find("Remark: H\xC3\xA9llo\nRemark: world\n"), std::string::npos)
      << table.out;

  // The extractor shows the remark in code page 437 with CR LF, then asks (here: /N, it does not).
  fs::create_directories(dir / "run");
  const ProcessResult run = run_process({dir / "R.EXE", "/N"}, "", dir / "run");
  // rfind with position 0 is a starts-with test. The two UTF-8 bytes C3 A9 become the single byte
  // 82, and each line end becomes CR LF.
  EXPECT_EQ(run.out.rfind("H\x82llo\r\nworld\r\nExpanding A.TXT", 0), 0u) << run.out;
}

TEST(Sfxtool, StrictRefusesNamesItWouldMapAndWritesNothing) {
  InputTree t;
  const ProcessResult r =
      sfxtool({"create", "--strict", t.dir / "PACK.EXE", "-C", t.dir / "in", "."});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.err.find("Long File Name.text"), std::string::npos) << r.err;
  // Only one of the six names would be mapped, so there must be exactly one line of complaint.
  EXPECT_EQ(occurrences(r.err, "\n"), 1u) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "PACK.EXE"));

  // Upper case alone is no mapping: lower-case names pass --strict.
  write_text(t.dir / "ok/lower.txt", "fine");
  // The directory is named from its parent this time, so its own lower-case name has to pass as
  // well.
  EXPECT_EQ(sfxtool({"create", "--strict", t.dir / "OK.EXE", "-C", t.dir.path(), "ok"}).exit_code,
            0);
}

TEST(Sfxtool, CommandLineErrorsAreOneLineWithTheirExitCode) {
  TempDir dir;
  write_text(dir / "text.txt", "just text, no archive");
  write_text(dir / "in/a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // The codes sort the errors: 2 for the command line, 3 for an input that is missing or unusable,
  // 4 for a name, 5 for an output that cannot be written. Rows that give a bad option together
  // with text.txt expect 2 and not 3, so the command line must be judged before the file is.
  const std::vector<Case> cases = {
      {{"list"}, 2},
      {{"list", "--bogus", dir / "text.txt"}, 2},
      {{"create", dir / "x.exe"}, 2},
      {{"create", "--method", "7", dir / "x.exe", "-C", dir / "in", "."}, 2},
      {{"create", "--level", "9", dir / "x.exe", "-C", dir / "in", "."}, 2},
      {{"create", "--archive-only", "--name", "X.EXE", dir / "x.exe", "-C", dir / "in", "."}, 2},
      {{"extract", dir / "text.txt", "--overwrite", "--skip-existing"}, 2},
      {{"list", dir / "missing"}, 3},
      {{"list", dir / "text.txt"}, 3},
      {{"test", dir / "in"}, 3},
      {{"list", test_paths::extractor()}, 3},
      {{"create", "--image", dir / "text.txt", dir / "x.exe", "-C", dir / "in", "."}, 3},
      {{"create", dir / "x.exe", dir / "missing"}, 3},
      {{"create", "--name", "bad name", dir / "x.exe", "-C", dir / "in", "."}, 4},
      {{"create", dir / "no/such/dir/x.exe", "-C", dir / "in", "."}, 5},
  };
  for (const Case& c : cases) {
    const ProcessResult r = sfxtool(c.args);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(r.exit_code, c.exit_code) << args << "\n" << r.err;
    // Exactly one line end, together with the prefix checked next, pins the error to a single
    // line.
    EXPECT_EQ(occurrences(r.err, "\n"), 1u) << args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("sfxtool: ", 0), 0u) << args << "\n" << r.err;
  }
  // The create rows other than the last share this OUT, so one look at the end covers them: a
  // refused command leaves no file.
  EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

TEST(Sfxtool, HelpOnEveryCommandAndVersion) {
  const ProcessResult version = sfxtool({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("sfxtool ", 0), 0u);
  for (const char* command :
       {"", "create", "bind", "add", "delete", "remark", "list", "test", "extract"}) {
    std::vector<std::string> args;
    // An empty command adds no argument, which leaves a bare --help for the tool as a whole.
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const ProcessResult help = sfxtool(args);
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << command << help.out;
  }
}

// Changes one byte in the second member and expects the first to come through unharmed, then
// breaks a header, which is a different kind of damage.
TEST(Sfxtool, TestAndExtractCatchDamagedMembers) {
  TempDir dir;
  write_text(dir / "in/good.txt", repeated("good ", 400));
  write_text(dir / "in/hurt.txt", repeated("hurt ", 400));
  ASSERT_EQ(
      sfxtool({"create", "--archive-only", "--method", "11", dir / "A.ARC", "-C", dir / "in", "."})
          .exit_code,
      0);
  Bytes archive = read_file_bytes(dir / "A.ARC");
  MemberHeader first;
  // Copied out rather than cast in place, since a byte buffer promises no alignment for the
  // struct.
  std::memcpy(&first, archive.data(), sizeof first);
  // The second member's data lies behind two 29-byte headers and the first member's data. With a
  // packed size of 100 it would start at 158, and the byte changed below would be at 198.
  const std::size_t second_data = 2 * 29 + first.packed_size;
  archive[second_data + 40] ^= 0x55;  // inside HURT.TXT's packed data
  write_file_bytes(dir / "A.ARC", archive);

  const ProcessResult tested = sfxtool({"test", dir / "A.ARC"});
  EXPECT_EQ(tested.exit_code, 1);
  // The two lines are matched as one piece, which also fixes their order: the good member is
  // reported first.
  EXPECT_NE(tested.out.find("OK      GOOD.TXT\nFAILED  HURT.TXT  CRC mismatch"), std::string::npos)
      << tested.out;

  const ProcessResult extracted = sfxtool({"extract", dir / "A.ARC", "-d", dir / "x"});
  EXPECT_EQ(extracted.exit_code, 1);
  EXPECT_TRUE(fs::exists(dir / "x/good.txt"));
  EXPECT_FALSE(fs::exists(dir / "x/hurt.txt"));
  // A count of one shows that neither a partial hurt.txt nor a temporary file was left under
  // another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "x"), fs::directory_iterator()), 1);

  // A damaged header is reported in the extractor's words, and the archive counts as damaged.
  Bytes headless = read_file_bytes(dir / "A.ARC");
  // Wipes the 0x1A that opens the first header, so that no header is recognised at the start.
  headless[0] = 0;
  write_file_bytes(dir / "B.ARC", headless);
  const ProcessResult listed = sfxtool({"list", dir / "B.ARC"});
  EXPECT_EQ(listed.exit_code, 1);
  // The match stops before the number after "Skipped ", so the amount skipped is not fixed by this
  // test.
  EXPECT_EQ(listed.err.rfind("Warning!  Encountered bad archive header!\nSkipped ", 0), 0u)
      << listed.err;
}

// Thirteen members, of which only TRAP.TXT and GOOD.TXT may be written. The rest fail by their own
// name or by the path stored for them.
TEST(Sfxtool, ExtractWritesNothingOutsideItsDirectory) {
  TempDir dir;
  const std::string target = dir / "target";
  const std::string outside = dir / "outside";
  fs::create_directories(target);
  fs::create_directories(outside);
  write_text(outside + "/victim.txt", "untouched");
  // Two traps are laid in the target: a directory link that EVIL.TXT's stored path leads through,
  // and a file link with the very name of the member TRAP.TXT.
  fs::create_directory_symlink(outside, target + "/LINK");
  fs::create_symlink(outside + "/victim.txt", target + "/TRAP.TXT");

  ArchiveBuilder b;
  // These seven become members 1 to 7, so UP.TXT is number 8 and GOOD.TXT number 13. The path
  // records below refer to members by that count, and adding a name here would shift them all.
  for (const char* name : {"..", ".", "A\\B.TXT", "C:X.TXT", "*.TXT", "A/B.TXT", ""}) {
    b.stored(name, bytes_of("bad name"));
  }
  b.stored("UP.TXT", bytes_of("climbing"));
  b.stored("ABS.TXT", bytes_of("absolute"));
  b.stored("DRIVE.TXT", bytes_of("drive"));
  b.stored("EVIL.TXT", bytes_of("through a link"));
  b.stored("TRAP.TXT", bytes_of("replaces the link"));
  b.stored("GOOD.TXT", bytes_of("fine"));
  b.end_marker();
  // Each record gives a member its directory: up one level, an absolute path, a drive, through the
  // link, and for member 13 a harmless one. Member 12, TRAP.TXT, has none. The paths matter only
  // because extract is run with --paths.
  b.record(RECORD_STORED_PATH, 8, "..\\").record(RECORD_STORED_PATH, 9, "\\ABS\\");
  b.record(RECORD_STORED_PATH, 10, "C:\\").record(RECORD_STORED_PATH, 11, "LINK\\");
  b.record(RECORD_STORED_PATH, 13, "OK\\SUB\\");
  write_file_bytes(dir / "H.ARC", b.final_record().bytes());

  const ProcessResult r =
      sfxtool({"extract", dir / "H.ARC", "-d", target, "--paths", "--overwrite"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // Seven bad names and four bad paths make eleven messages, one line each; the two remaining
  // members are extracted.
  EXPECT_EQ(occurrences(r.err, "\n"), 11u) << r.err;
  EXPECT_EQ(occurrences(r.out, "extracted  "), 2u) << r.out;
  EXPECT_EQ(read_file_bytes(target + "/OK/SUB/GOOD.TXT"), bytes_of("fine"));
  // The link in the file's place was replaced, not followed.
  EXPECT_FALSE(fs::is_symlink(target + "/TRAP.TXT"));
  EXPECT_EQ(read_file_bytes(target + "/TRAP.TXT"), bytes_of("replaces the link"));
  // Had the link been followed, TRAP.TXT's text would be in this file.
  EXPECT_EQ(read_file_bytes(outside + "/victim.txt"), bytes_of("untouched"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // Only target, outside and H.ARC may be here; UP.TXT would have been a fourth entry had it
  // climbed out.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(Sfxtool, ExistingFilesWithoutATerminalAreKept) {
  TempDir dir;
  write_text(dir / "in/a.txt", "new content");
  ASSERT_EQ(sfxtool({"create", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
            0);
  write_text(dir / "x/a.txt", "old content");

  // The "y" comes through standard input, which is not a terminal, so it must not count as an
  // answer to a question about replacing.
  const ProcessResult kept = sfxtool({"extract", dir / "A.ARC", "-d", dir / "x"}, "", "y\n");
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_EQ(kept.err,
            "sfxtool: a.txt: exists; not replaced (give --overwrite or --skip-existing)\n");
  EXPECT_EQ(read_file_bytes(dir / "x/a.txt"), bytes_of("old content"));

  const ProcessResult skipped =
      sfxtool({"extract", dir / "A.ARC", "-d", dir / "x", "--skip-existing"});
  // Skipping was asked for, so it counts as success, unlike the refusal above.
  EXPECT_EQ(skipped.exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir / "x/a.txt"), bytes_of("old content"));

  // A replaced file takes the mode the host record gives; without the host path (as the
  // extractor writes it) it keeps its own mode.
  ::chmod((dir / "x/a.txt").c_str(), 0600);
  const ProcessResult replaced =
      sfxtool({"extract", dir / "A.ARC", "-d", dir / "x", "--overwrite"});
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir / "x/a.txt"), bytes_of("new content"));
  // The umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "x/a.txt").c_str(), &st), 0);
  // With a umask of 022 this is 0644, which differs from the 0600 set before, so a mode simply
  // left as it was would fail the check.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask);
  write_text(dir / "dos/A.TXT", "old content");
  ::chmod((dir / "dos/A.TXT").c_str(), 0600);
  // --dos-names writes A.TXT instead of the host's a.txt, so a file of that name has to be there
  // beforehand to be replaced.
  const ProcessResult dos =
      sfxtool({"extract", dir / "A.ARC", "-d", dir / "dos", "--overwrite", "--dos-names"});
  EXPECT_EQ(dos.exit_code, 0) << dos.err;
  EXPECT_EQ(read_file_bytes(dir / "dos/A.TXT"), bytes_of("new content"));
  ASSERT_EQ(::stat((dir / "dos/A.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Sfxtool, ReadsDeliverablesMadeForDos) {
  TempDir dir;
  write_text(dir / "in/a.txt", repeated("dos ", 100));
  ASSERT_EQ(sfxtool({"create", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
            0);
  // An MZ image of our own: 14 pages with 211 bytes in the last, the fields at 0x0A89.
  Bytes file = pattern_bytes(6867, 3);
  // Clears the pattern from the first 32 bytes, so header fields not set below are zero and not
  // noise.
  std::memset(file.data(), 0, 32);
  file[0] = 'M';
  file[1] = 'Z';
  // An MZ page has 512 bytes, and the last one counts as a page: 13 * 512 + 211 = 6867, the size
  // of the image. Both numbers fit in the low byte of their little-endian fields.
  file[2] = 211;
  file[4] = 14;
  // 0x1AD3 is 6867, low byte first: the archive's offset, equal to the image's size because the
  // archive is appended right behind it.
  const std::uint8_t offset[4] = {0xD3, 0x1A, 0x00, 0x00};
  std::memcpy(file.data() + 0x0A89, offset, 4);
  // Twelve characters and the explicit zero byte make 13; the name starts right after the four
  // offset bytes.
  std::memcpy(file.data() + 0x0A8D, "QAV72CON.EXE\0", 13);
  const Bytes archive = read_file_bytes(dir / "A.ARC");
  file.insert(file.end(), archive.begin(), archive.end());
  write_file_bytes(dir / "DOS.EXE", file);

  const ProcessResult listed = sfxtool({"list", dir / "DOS.EXE"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("(dos deliverable, archive at offset 6867, self name QAV72CON.EXE)"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(sfxtool({"test", dir / "DOS.EXE"}).exit_code, 0);
  // Its archive can be bound to our image.
  ASSERT_EQ(sfxtool({"bind", dir / "DOS.EXE", dir / "OURS.EXE"}).exit_code, 0);
  fs::create_directories(dir / "run");
  // Run without /P this time. The file comes out under its DOS name, A.TXT, with the contents of
  // the original a.txt.
  EXPECT_EQ(run_process({dir / "OURS.EXE"}, "", dir / "run").exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir / "run/A.TXT"), read_file_bytes(dir / "in/a.txt"));
}
