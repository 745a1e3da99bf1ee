// sfxtool where rewrites and outputs meet what the field brings, as real processes: a member's
// remark carried through add, delete and remark; a damaged archive left alone; a bare archive
// rewritten as one; remark --file; an output that cannot be written or put in place; the question
// before a file is replaced on a terminal; and the report of create - kept off the archive stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// A bare archive of A.TXT (with a remark of its own), B.TXT and C.TXT, and the host files of the
// same names beside it.
struct RemarkedArchive {
  RemarkedArchive() {
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("a old"));
    archive.stored("B.TXT", bytes_of("b"));
    archive.stored("C.TXT", bytes_of("c"));
    archive.end_marker();
    archive.record(RECORD_REMARK, 1, "the remark of A");
    archive.final_record();
    write_file_bytes(path(), archive.bytes());
    write_text(dir / "A.TXT", "a new");
  }
  std::string path() const { return dir / "ARC.SFX"; }
  TempDir dir;
};

// add of the same file replaces the member and keeps its remark; delete of another member and a
// new archive remark keep it too: the extractor shows it before that member.
TEST(SfxtoolRewrites, AMembersRemarkIsCarriedThroughEveryRewrite) {
  RemarkedArchive a;
  const std::vector<std::vector<std::string>> rewrites = {
      {"add", a.path(), "A.TXT"},
      {"delete", a.path(), "C.TXT"},
      {"remark", a.path(), "now an archive remark too"},
  };
  for (const auto& args : rewrites) {
    const ProcessResult r = sfxtool(args, a.dir.path());
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    const ProcessResult listed = sfxtool({"list", "-v", a.path()});
    EXPECT_EQ(occurrences(listed.out, "the remark of A"), 1u) << args[0] << ":\n" << listed.out;
  }
  const ProcessResult r = sfxtool({"extract", "-p", a.path(), "A.TXT"});
  EXPECT_EQ(r.out, "a new");
  const ProcessResult shown = sfxtool({"list", a.path()});
  EXPECT_EQ(occurrences(shown.out, "now an archive remark too"), 1u) << shown.out;
  EXPECT_EQ(occurrences(shown.out, "C.TXT"), 0u) << shown.out;
}

// A damaged archive is not rewritten by any command: the file stays byte for byte and no
// temporary file is left beside it.
TEST(SfxtoolRewrites, ADamagedArchiveIsLeftAlone) {
  RemarkedArchive a;
  Bytes bytes = read_file_bytes(a.path());
  bytes[0] ^= 0xFF;  // the first header's marker
  write_file_bytes(a.path(), bytes);
  const std::vector<std::vector<std::string>> rewrites = {
      {"add", a.path(), "A.TXT"}, {"delete", a.path(), "B.TXT"}, {"remark", a.path(), "text"}};
  for (const auto& args : rewrites) {
    const ProcessResult r = sfxtool(args, a.dir.path());
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err,
              "sfxtool: " + a.path() + " is damaged (sfxtool list shows where); not rewritten\n")
        << args[0];
    EXPECT_EQ(read_file_bytes(a.path()), bytes) << args[0];
    EXPECT_EQ(names_in(a.dir.path()), (Names{"A.TXT", "ARC.SFX"})) << args[0];
  }
}

// A bare archive stays a bare archive through add, delete and remark; remark --file takes the
// remark from a file.
TEST(SfxtoolRewrites, ABareArchiveIsRewrittenAsABareArchive) {
  RemarkedArchive a;
  write_text(a.dir / "D.TXT", "d");
  write_text(a.dir / "REMARK.TXT", "a remark from a file");
  const std::vector<std::vector<std::string>> rewrites = {
      {"add", a.path(), "D.TXT"},
      {"delete", a.path(), "B.TXT"},
      {"remark", "--file", "REMARK.TXT", a.path()},
  };
  for (const auto& args : rewrites) {
    const ProcessResult r = sfxtool(args, a.dir.path());
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    const ProcessResult listed = sfxtool({"list", a.path()});
    EXPECT_TRUE(listed.out.starts_with("Archive: " + a.path() + " (archive)\n")) << listed.out;
    EXPECT_EQ(read_file_bytes(a.path())[0], 0x1A) << args[0] << ": no image in front";
  }
  const ProcessResult listed = sfxtool({"list", "-1", a.path()});
  EXPECT_EQ(listed.out, "A.TXT\nC.TXT\nD.TXT\n");
  EXPECT_EQ(occurrences(sfxtool({"list", a.path()}).out, "Remark: a remark from a file"), 1u);
}

// An output that cannot be written (a file-size limit) or not put in place (another user's file
// in a sticky directory, as in /tmp) is an error naming it, exit code 5: an existing file stays as
// it was and no temporary file is left.
TEST(SfxtoolRewrites, AnOutputThatCannotBeWrittenOrPutInPlace) {
  {
    // The limit (2 MB) leaves room for what a coverage build writes at its end.
    TempDir dir;
    write_file_bytes(dir / "big.bin", pattern_bytes(3 << 20));
    const std::string limited = "trap '' XFSZ; ulimit -f 2048; exec \"$SFXTOOL\" ";
    const ProcessResult created =
        shell(limited + "create -q --method 2 OUT.EXE big.bin", dir.path());
    EXPECT_EQ(created.exit_code, 5);
    EXPECT_EQ(created.err, "sfxtool: cannot write OUT.EXE: File too large\n");
    EXPECT_EQ(names_in(dir.path()), Names{"big.bin"});

    ASSERT_EQ(sfxtool({"create", "-q", "--method", "2", "--archive-only", "ARC.SFX", "big.bin"},
                      dir.path())
                  .exit_code,
              0);
    const Bytes before = read_file_bytes(dir / "ARC.SFX");
    const ProcessResult remarked = shell(limited + "remark ARC.SFX text", dir.path());
    EXPECT_EQ(remarked.exit_code, 5);
    EXPECT_EQ(remarked.err, "sfxtool: cannot write ARC.SFX: File too large\n");
    EXPECT_EQ(read_file_bytes(dir / "ARC.SFX"), before);
    EXPECT_EQ(names_in(dir.path()), (Names{"ARC.SFX", "big.bin"}));
  }
  if (unprivileged_runner().empty()) {
    GTEST_SKIP() << "another user's file needs root (and setpriv)";
  }
  TempDir dir;
  ::chmod(dir.path().c_str(), 01777);
  RemarkedArchive a;
  const std::string archive = dir / "ARC.SFX";
  fs::copy_file(a.path(), archive);
  ::chmod(archive.c_str(), 0666);
  const Bytes before = read_file_bytes(archive);
  const ProcessResult remarked = sfxtool_as_nobody({"remark", archive, "text"});
  EXPECT_EQ(remarked.exit_code, 5);
  EXPECT_EQ(remarked.err, "sfxtool: cannot write " + archive + ": Operation not permitted\n");
  EXPECT_EQ(read_file_bytes(archive), before);
  EXPECT_EQ(names_in(dir.path()), Names{"ARC.SFX"});

  // extract --overwrite over such a file: the member fails, the file stays.
  write_text(dir / "A.TXT", "another user's");
  ::chmod((dir / "A.TXT").c_str(), 0666);
  const ProcessResult extracted =
      sfxtool_as_nobody({"extract", "-q", "--overwrite", archive, "A.TXT", "-d", dir.path()});
  EXPECT_EQ(extracted.exit_code, 5) << extracted.err;
  EXPECT_EQ(extracted.err, "sfxtool: A.TXT: cannot create: Operation not permitted\n");
  EXPECT_EQ(text_of(dir / "A.TXT"), "another user's");
  EXPECT_EQ(names_in(dir.path()), (Names{"A.TXT", "ARC.SFX"}));
}

// On a terminal, extract asks before it replaces a file: y replaces it, n keeps it, A replaces
// it and every later one, N keeps them all; the end of input keeps the rest.
TEST(SfxtoolRewrites, ExtractAsksOnATerminalBeforeAFileIsReplaced) {
  const struct {
    const char* keys;
    const char* a;
    const char* b;
    int asked;
  } cases[] = {
      {"y\nn\n", "a new", "b", 2},         {"n\ny\n", "a", "b new", 2},
      {"A\n", "a new", "b new", 1},        {"N\n", "a", "b", 1},
      {"maybe\ny\n\x04", "a new", "b", 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "in/A.TXT", "a new");
    write_text(dir / "in/B.TXT", "b new");
    ASSERT_EQ(sfxtool({"create", "-q", "--archive-only", "ARC.SFX", "-C", "in", "A.TXT", "B.TXT"},
                      dir.path())
                  .exit_code,
              0);
    write_text(dir / "out/A.TXT", "a");
    write_text(dir / "out/B.TXT", "b");
    RunningProcess p({sfxtool_path(), "extract", "-J", "1", "ARC.SFX", "-d", "out"}, dir.path(),
                     true);
    std::string keys = c.keys;
    for (std::size_t at; (at = keys.find('\n')) != std::string::npos; keys.erase(0, at + 1)) {
      ASSERT_TRUE(p.wait_for_output("[N]one: ")) << p.output;
      p.send(keys.substr(0, at + 1));
      p.output.clear();
    }
    if (!keys.empty()) p.send(keys);
    const ProcessResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0) << c.keys << r.out;
    EXPECT_EQ(text_of(dir / "out/A.TXT"), c.a) << c.keys;
    EXPECT_EQ(text_of(dir / "out/B.TXT"), c.b) << c.keys;
    EXPECT_EQ(names_in(dir / "out"), (Names{"A.TXT", "B.TXT"})) << c.keys;
  }
}

// create - writes the deliverable to standard output and its report to standard error only.
TEST(SfxtoolRewrites, CreateToStandardOutputKeepsItsReportOffTheStream) {
  TempDir dir;
  write_text(dir / "NOTE.TXT", "a note");
  const ProcessResult piped = shell("\"$SFXTOOL\" create - NOTE.TXT >OUT.EXE", dir.path());
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(piped.err.starts_with("sfxtool: created standard output: 1 member")) << piped.err;
  ASSERT_EQ(sfxtool({"create", "-q", "FILE.EXE", "NOTE.TXT"}, dir.path()).exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir / "OUT.EXE").size(), read_file_bytes(dir / "FILE.EXE").size());
  const ProcessResult listed = sfxtool({"list", "-1", dir / "OUT.EXE"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "NOTE.TXT\n");
  const ProcessResult extracted =
      run_process({"/bin/sh", "-c", "chmod +x OUT.EXE && ./OUT.EXE X"}, "", dir.path());
  EXPECT_EQ(extracted.exit_code, 0);
  EXPECT_EQ(text_of(dir / "X/NOTE.TXT"), "a note");
}

}  // namespace
