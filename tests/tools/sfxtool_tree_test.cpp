// sfxtool keeps the tree as it was given, every byte it rewrites, and the host names, end to end as
// real processes: inputs as tar takes them (-C, DIR/., a leading / and ../, --exclude, -h and its
// loops), the same tree added again, host names and modes round trip while the extractor writes
// its 8.3 names and ignores the host record, *.* and directories as patterns, crafted archives
// with foreign records through delete, remark and add, outputs that would destroy inputs, inputs
// that are no regular files, -p of damaged members, code page 437 lower case, and the warnings
// about what the extractor would make of the members.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "archive/archive_format.h"
#include "inspect/host_record.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/json_value.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

namespace {

// Every file below dir: relative path -> content and permission bits.
std::map<std::string, std::pair<std::string, unsigned>> tree_of(const std::string& dir) {
  // The map is ordered by path, so two trees compare equal with EXPECT_EQ whatever order the
  // directory iterator walked them in.
  std::map<std::string, std::pair<std::string, unsigned>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Directories are skipped, so an empty folder leaves no trace in the result and two trees that
    // differ in empty folders alone compare equal.
    if (!entry.is_regular_file()) continue;
    // The mask drops the file type and leaves the permission bits as a plain number, which a test
    // can set or compare as an octal literal such as 0644.
    const auto perms = static_cast<unsigned>(entry.status().permissions() & fs::perms::all);
    files[fs::relative(entry.path(), dir).string()] = {text_of(entry.path().string()), perms};
  }
  return files;
}

// Gives the lines without their newlines. Text behind the last newline is dropped, so "a\nb" gives
// "a" alone, and empty text gives an empty vector, which is what a listing without members has to
// equal.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Turns the string that host_record_data makes into Bytes, so that a test can put a well-formed
// host record into a crafted archive. The mode goes in as octal permission bits, for example 0644.
Bytes host_record(const std::string& path, std::uint16_t mode) {
  const std::string data = host_record_data({path, mode});
  return {data.begin(), data.end()};
}

}  // namespace

TEST(SfxtoolTree, InputsAreKeptUnderThePathsGivenAsTarKeepsThem) {
  TempDir dir;
  write_text(dir / "work/tree2/a/x.txt", "a's x");
  write_text(dir / "work/tree2/a/sub/y.txt", "y");
  write_text(dir / "work/tree2/b/x.txt", "b's x");
  write_text(dir / "other/z.txt", "z");
  fs::create_directories(dir / "work/linked");
  // The link's target is resolved from the folder the link is in, so ../tree2/a/sub leads from
  // work/linked to work/tree2/a/sub. The second link points at its own folder, so following it
  // without a check for loops would go round linked/loop/loop and on.
  fs::create_directory_symlink("../tree2/a/sub", dir / "work/linked/sub");
  fs::create_directory_symlink(".", dir / "work/linked/loop");
  // The temporary path without its leading slash, which is how the member for an absolute input is
  // expected to be kept.
  const std::string absolute = dir.path().substr(1) + "/other/z.txt";
  struct Case {
    std::vector<std::string> inputs;
    std::vector<std::string> members;  // list -1: the host paths kept, in archive order
    std::string note;                  // on standard error
  };
  // The commands run in work, so relative inputs start there. A folder's name stays in front
  // unless the input ends in "/." or -C steps into it first. For tree2/../../other/z.txt
  // everything up to the last ../ goes, which leaves other/z.txt. In the expected lists
  // a/sub/y.txt comes before a/x.txt, because the members of a folder are in name order.
  const std::vector<Case> cases = {
      {{"tree2/a", "tree2/b"}, {"tree2/a/sub/y.txt", "tree2/a/x.txt", "tree2/b/x.txt"}, ""},
      {{"-C", "tree2", "a", "b"}, {"a/sub/y.txt", "a/x.txt", "b/x.txt"}, ""},
      {{"tree2/a/."}, {"sub/y.txt", "x.txt"}, ""},
      {{"./tree2/b"}, {"tree2/b/x.txt"}, ""},
      {{"../other"}, {"other/z.txt"}, "leading '../' taken off"},
      {{"tree2/../../other/z.txt"}, {"other/z.txt"}, "leading 'tree2/../../' taken off"},
      {{dir / "other"}, {absolute}, "leading '/' taken off"},
      {{"--exclude", "sub", "tree2/a"}, {"tree2/a/x.txt"}, ""},
      {{"--exclude", "tree2/b/*", "--exclude", "y.*", "tree2"}, {"tree2/a/x.txt"}, ""},
      {{"linked"}, {}, "linked/loop: symbolic link not followed"},
      {{"-h", "linked"}, {"linked/sub/y.txt"}, "linked/loop: a symbolic link loop"},
  };
  // Each case replaces the same T.ARC, hence --force. The case of links that are not followed
  // packs no member at all, and --allow-empty lets it end with 0 so that its empty list can be
  // compared.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create", "--archive-only", "--allow-empty", "--force",
                                     dir / "T.ARC"};
    // The inputs come behind OUT, so options among them such as -C, --exclude and -h are also
    // tested in a place after the first plain argument.
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const ProcessResult created = sfxtool(args, dir / "work");
    ASSERT_EQ(created.exit_code, 0) << c.inputs.back() << created.err;
    const ProcessResult listed = sfxtool({"list", "-1", dir / "T.ARC"});
    // The whole list is compared in order, so a member too many fails as surely as a missing one.
    EXPECT_EQ(lines_of(listed.out), c.members) << c.inputs.back();
    // An empty note means that nothing is asserted about standard error, not that it has to be
    // empty.
    if (!c.note.empty()) {
      EXPECT_NE(created.err.find(c.note), std::string::npos) << created.err;
    }
  }
  // The folders given are folders of the deliverable too, for the extractor's /P.
  ASSERT_EQ(sfxtool({"create", "-q", dir / "F.EXE", "tree2/a", "tree2/b"}, dir / "work").exit_code,
            0);
  fs::create_directories(dir / "run");
  // /P makes the extractor recreate the folders. Both members are named X.TXT, so the two
  // different contents checked below show that neither was written over the other.
  ASSERT_EQ(run_process({dir / "F.EXE", "/P"}, "", dir / "run").exit_code, 0);
  EXPECT_EQ(text_of(dir / "run/TREE2/A/X.TXT"), "a's x");
  EXPECT_EQ(text_of(dir / "run/TREE2/B/X.TXT"), "b's x");
}

TEST(SfxtoolTree, HostNamesAndModesRoundTripWhileTheExtractorWritesDosNames) {
  TempDir dir;
  write_text(dir / "in/docs/Long File Name.text", repeated("long ", 200));
  // The literal is split before the e because a hex escape takes in every hex digit that follows:
  // "\x9Fe" would be read as one escape with three digits.
  write_text(dir /
                 "in/docs/gr\xC3\xBC\xC3\x9F"
                 "e.txt",
             "greetings");
  write_text(dir / "in/bin/run.sh", "#!/bin/sh\necho hi\n");
  write_text(dir / "in/.hidden", "dot");
  // The two modes are set by hand because they test different things: 0755 has executable bits
  // that have to survive, and 0600 has read and write bits that are expected not to.
  fs::permissions(dir / "in/bin/run.sh", fs::perms(0755));
  fs::permissions(dir / "in/docs/Long File Name.text", fs::perms(0600));
  // Packing "." after -C keeps "in/" out of the member names, so the extracted tree can be
  // compared with the folder in directly.
  ASSERT_EQ(sfxtool({"create", "-q", dir / "H.EXE", "-C", dir / "in", "."}).exit_code, 0);

  const ProcessResult extracted = sfxtool({"extract", "-q", dir / "H.EXE", "-d", dir / "out"});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  // The mode as the host record keeps it: the executable bits, read and write as the umask says.
  auto expected = tree_of(dir / "in");
  // The file was packed as 0600. It has no executable bit, so it comes back with the mode of any
  // new file, which is 0644 under a umask of 022; another umask would need another value here.
  expected["docs/Long File Name.text"].second = 0644;
  EXPECT_EQ(tree_of(dir / "out"), expected);

  // The extractor ignores the host record: its 8.3 names, as --dos-names writes them.
  fs::create_directories(dir / "run");
  // The deliverable runs in an empty folder of its own, so what is found there afterwards was
  // written by this run.
  const ProcessResult run = run_process({dir / "H.EXE", "/P"}, "", dir / "run");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The host records must not make the extractor complain either; passing over them silently is
  // part of what is tested.
  EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
  ASSERT_EQ(sfxtool({"extract", "-q", "--dos-names", dir / "H.EXE", "-d", dir / "dos"}).exit_code,
            0);
  // Just the paths are collected, since this part is about the names the two programs give, not
  // about contents or modes.
  std::set<std::string> from_extractor;
  for (const auto& [path, file] : tree_of(dir / "run")) from_extractor.insert(path);
  std::set<std::string> from_sfxtool;
  for (const auto& [path, file] : tree_of(dir / "dos")) from_sfxtool.insert(path);
  EXPECT_EQ(from_extractor, from_sfxtool);
  // The name read back from the disk is UTF-8. The ü of the input was raised to Ü while ß stayed
  // as it is. The literal is split because E would count as another hex digit.
  const std::string greetings =
      "DOCS/GR\xC3\x9C\xC3\x9F"
      "E.TXT";  // GRÜßE.TXT
  // "Long File Name.text" has its spaces replaced and is cut to eight and three characters:
  // LONG_FIL and TEX. The leading dot of .hidden is dropped, since DOS has no name that begins
  // with one.
  EXPECT_EQ(from_extractor,
            (std::set<std::string>{"BIN/RUN.SH", greetings, "DOCS/LONG_FIL.TEX", "HIDDEN"}));

  // list shows the host names with -v and in JSON, beside the 8.3 path with both separators.
  EXPECT_NE(sfxtool({"list", "-v", dir / "H.EXE"}).out.find("BIN/RUN.SH <- bin/run.sh (0755)"),
            std::string::npos);
  const JsonValue json = *parse_json(sfxtool({"list", "--json", dir / "H.EXE", "bin/*"}).out);
  // at(0) throws when the pattern chose no member, so the test fails there instead of reading past
  // the end.
  const JsonValue& m = json["members"].items.at(0);
  EXPECT_EQ(m["host_path"].text, "bin/run.sh");
  EXPECT_EQ(m["mode"].text, "0755");
  // These two fields hold the folder alone, with its closing separator. The member's name is not
  // part of them.
  EXPECT_EQ(m["path"].text, "BIN/");
  EXPECT_EQ(m["dos_path"].text, "BIN\\");
}

TEST(SfxtoolTree, TheExtractorAndSfxtoolIgnoreAStrangersRecordOfTheHostType) {
  // The same archive with and without host records, one of them another program's (no tag).
  const auto archive = [](bool records) {
    // Record entries count members from 1, so the records with 1 belong to A.TXT and those with 2
    // to B.TXT. The empty stored paths are in both variants, which leaves the host records as the
    // one difference between the two archives.
    ArchiveBuilder b;
    b.stored("A.TXT", bytes_of("first\r\n"));
    b.stored("B.TXT", bytes_of("second\r\n"));
    b.end_marker();
    b.record(RECORD_STORED_PATH, 1, "");
    if (records) b.record(RECORD_HOST, 1, host_record("dir/first.txt", 0644));
    b.record(RECORD_STORED_PATH, 2, "");
    // This record has the host type, but its data is plain text without the tag that host_record
    // puts in, so a reader has to check the data and not trust the type alone.
    if (records) b.record(RECORD_HOST, 2, bytes_of("another program's data"));
    return b.final_record().bytes();
  };
  TempDir dir;
  write_deliverable(dir / "PLAIN.EXE", archive(false));
  write_deliverable(dir / "HOST.EXE", archive(true));
  // The division binds tighter than the plus, so this makes the folder PLAIN.EXE.d beside
  // PLAIN.EXE, and likewise for HOST.EXE.
  for (const char* name : {"PLAIN.EXE", "HOST.EXE"}) fs::create_directories(dir / name + ".d");
  const ProcessResult plain = run_process({dir / "PLAIN.EXE", "/P"}, "", dir / "PLAIN.EXE.d");
  const ProcessResult host = run_process({dir / "HOST.EXE", "/P"}, "", dir / "HOST.EXE.d");
  EXPECT_EQ(host.exit_code, 0);
  // The full output is compared, so a single extra message about the host records would fail the
  // test. The trees compared next cover names, contents and modes.
  EXPECT_EQ(host.out, plain.out);
  EXPECT_EQ(tree_of(dir / "HOST.EXE.d"), tree_of(dir / "PLAIN.EXE.d"));

  const ProcessResult names = sfxtool({"list", "-1", dir / "HOST.EXE"});
  // The first member is listed by its host path. The second falls back to its DOS name because its
  // record is not one sfxtool wrote, and the exit code of 0 shows that such a record is no error.
  EXPECT_EQ(names.out, "dir/first.txt\nB.TXT\n");
  EXPECT_EQ(names.exit_code, 0) << names.err;
}

TEST(SfxtoolTree, AddingTheSameTreeAgainReplacesAndNeverDuplicates) {
  TempDir dir;
  write_text(dir / "bashdoc/README.gz", "readme");
  write_text(dir / "bashdoc/README.old.gz", "old readme");
  // Both long names shorten to LONG_NAM.TXT, so create has to give one of them another 8.3 name.
  // Adding the folder again must lead each file back to its own member, which the shortened name
  // alone could not do.
  write_text(dir / "bashdoc/Long Name One.txt", "one");
  write_text(dir / "bashdoc/Long Name Two.txt", "two");
  ASSERT_EQ(sfxtool({"create", "-q", dir / "C.EXE", "bashdoc"}, dir.path()).exit_code, 0);
  // The 8.3 names in archive order, taken before the second run. Comparing them later shows both
  // that no member moved and that no short name was given out anew.
  const std::string before = sfxtool({"list", "-1", "--dos-names", dir / "C.EXE"}).out;
  write_text(dir / "bashdoc/Long Name Two.txt", "two, changed");
  write_text(dir / "bashdoc/new file.txt", "new");

  const ProcessResult added = sfxtool({"add", dir / "C.EXE", "bashdoc"}, dir.path());
  ASSERT_EQ(added.exit_code, 0) << added.err;
  // rfind with position 0 tests whether the text begins with the string. All four files count as
  // replaced though just one of them changed, and 4 members with 1 added make the 5 reported.
  EXPECT_EQ(added.out.rfind("updated " + dir / "C.EXE" + ": 1 added, 4 replaced; 5 members", 0), 0u)
      << added.out;
  // Each member kept its place and 8.3 name; the new one went into the folder.
  const std::string after = sfxtool({"list", "-1", "--dos-names", dir / "C.EXE"}).out;
  // The old list followed by one more line: no member moved, and "new file" became NEW_FILE, which
  // is exactly eight characters long.
  EXPECT_EQ(after, before + "BASHDOC/NEW_FILE.TXT\n");
  EXPECT_EQ(sfxtool({"extract", "-p", dir / "C.EXE", "bashdoc/Long Name Two.txt"}).out,
            "two, changed");
}

TEST(SfxtoolTree, StarDotStarAndDirectoriesChooseAsDosAndTarDo) {
  // README and MAKEFILE have no extension and no stored path. A.TXT is put into DOCS and B.TXT
  // into DOCS\SUB by the records below, and B.TXT also has a host path, under which list shows it.
  ArchiveBuilder b;
  b.stored("README", bytes_of("r"));
  b.stored("A.TXT", bytes_of("a"));
  b.stored("B.TXT", bytes_of("b"));
  b.stored("MAKEFILE", bytes_of("m"));
  b.end_marker();
  b.record(RECORD_STORED_PATH, 2, "DOCS\\").record(RECORD_STORED_PATH, 3, "DOCS\\SUB\\");
  b.record(RECORD_HOST, 3, host_record("docs/sub/b.txt", 0644));
  TempDir dir;
  write_file_bytes(dir / "S.ARC", b.final_record().bytes());
  // *.* takes README although it has no dot, and so does readme.*, as in DOS. A folder's name
  // chooses what is below it at any depth, with or without a closing backslash. *.TXT reaches into
  // folders and compares without regard to case, so it finds docs/sub/b.txt too. The output
  // follows the archive's order.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"*.*"}, "README\nDOCS/A.TXT\ndocs/sub/b.txt\nMAKEFILE\n"},
      {{"docs"}, "DOCS/A.TXT\ndocs/sub/b.txt\n"},
      {{"DOCS\\SUB\\"}, "docs/sub/b.txt\n"},
      {{"docs/sub/b.txt"}, "docs/sub/b.txt\n"},
      {{"readme.*", "make*.*"}, "README\nMAKEFILE\n"},
      {{"*.TXT"}, "DOCS/A.TXT\ndocs/sub/b.txt\n"},
  };
  for (const auto& [patterns, out] : cases) {
    std::vector<std::string> args = {"list", "-1", dir / "S.ARC"};
    args.insert(args.end(), patterns.begin(), patterns.end());
    const ProcessResult r = sfxtool(args);
    EXPECT_EQ(r.out, out) << patterns[0];
    EXPECT_EQ(r.exit_code, 0) << patterns[0] << r.err;
  }
}

// An archive of three members as another program may have written it: records of types the
// extractor skips for the archive and for members, a stored path for entry 0, a superseded
// stored path, a member of method 5, a record beyond the members and bytes behind the final
// record.
Bytes foreign_archive(std::uint16_t beyond_entry, std::uint8_t beyond_type) {
  // The two parameters set the record that belongs to no member. There are three members, so entry
  // 4 is the number the next added member will get, while entry 9 stays out of reach after one
  // addition.
  ArchiveBuilder b;
  b.stored("ONE.TXT", bytes_of("one"));
  const Bytes five = bytes_of("packed by method 5");
  // The data is 18 bytes of plain text and no real packed stream, so a rewrite has to copy the
  // member as it stands; unpacking and packing it again could not give these bytes back.
  b.member(make_header("FIVE.DAT", 5, static_cast<std::uint32_t>(five.size()), 40, 0x1234), five);
  b.stored("THREE.TXT", bytes_of("three"));
  b.end_marker();
  // Entry 0 stands for the archive itself, not for a member. A stored path makes no sense there,
  // but a rewrite still has to carry it along.
  b.record(7, 0, "archive's own seven").record(RECORD_STORED_PATH, 0, "NOWHERE\\");
  b.record(RECORD_STORED_PATH, 1, "A\\").record(9, 1, "one's nine");
  // Member 2 has two stored paths and the later one counts: the listing after a rewrite shows
  // B/FIVE.DAT. The older one still has to survive as bytes.
  b.record(RECORD_STORED_PATH, 2, "OLD\\").record(RECORD_STORED_PATH, 2, "B\\");
  b.record(RECORD_STORED_PATH, 3, "C\\");
  b.record(beyond_type, beyond_entry, "beyond");
  b.final_record();
  // Seven bytes that no record describes. The tests look for them at the very end of each
  // rewritten archive.
  b.raw(bytes_of("TRAILER"));
  return b.bytes();
}

TEST(SfxtoolTree, RewritesKeepEveryByteTheyDoNotMeanToChange) {
  TempDir dir;
  const Bytes original = foreign_archive(9, RECORD_STORED_PATH);
  write_file_bytes(dir / "F.ARC", original);

  // A remark set and removed again gives back the archive byte for byte.
  ASSERT_EQ(sfxtool({"remark", "-q", dir / "F.ARC", "for a while"}).exit_code, 0);
  const ProcessResult removed = sfxtool({"remark", dir / "F.ARC", "--remove"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(read_file_bytes(dir / "F.ARC"), original);
  EXPECT_EQ(removed.out,
            "updated " + dir / "F.ARC" +
                ": remark removed; kept as they stand: 2 records of other types, 1 record no "
                "member reaches, 7 bytes behind the final record\n");

  // Deleting the first member takes its records with it; everything else stays, renumbered.
  ASSERT_EQ(sfxtool({"delete", "-q", dir / "F.ARC", "a/one.txt"}).exit_code, 0);
  ArchiveBuilder b;
  const Bytes five = bytes_of("packed by method 5");
  b.member(make_header("FIVE.DAT", 5, static_cast<std::uint32_t>(five.size()), 40, 0x1234), five);
  b.stored("THREE.TXT", bytes_of("three"));
  b.end_marker();
  b.record(7, 0, "archive's own seven").record(RECORD_STORED_PATH, 0, "NOWHERE\\");
  b.record(RECORD_STORED_PATH, 1, "OLD\\").record(RECORD_STORED_PATH, 1, "B\\");
  b.record(RECORD_STORED_PATH, 2, "C\\");
  b.record(RECORD_STORED_PATH, 9, "beyond");
  b.final_record();
  b.raw(bytes_of("TRAILER"));
  EXPECT_EQ(read_file_bytes(dir / "F.ARC"), b.bytes());

  // Adding keeps the method 5 member and the record beyond the members, still beyond them.
  write_text(dir / "new.txt", "new");
  // Two members are left after the deletion, so the new one becomes number 3 and the record for
  // entry 9 still reaches none. That is why add goes through here without --drop-unknown.
  const ProcessResult added = sfxtool({"add", "-q", dir / "F.ARC", "-C", dir.path(), "new.txt"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const Bytes grown = read_file_bytes(dir / "F.ARC");
  EXPECT_EQ(Bytes(grown.end() - 7, grown.end()), bytes_of("TRAILER"));
  // FIVE.DAT and THREE.TXT have no host record and appear under their DOS paths, while the added
  // file appears under its host name.
  EXPECT_EQ(sfxtool({"list", "-1", dir / "F.ARC"}).out, "B/FIVE.DAT\nC/THREE.TXT\nnew.txt\n");
}

TEST(SfxtoolTree, ARecordAMemberWouldNowReachIsRefusedOrDroppedByName) {
  TempDir dir;
  write_text(dir / "new.txt", "new");
  // Both types matter, because the added file becomes member 4 and would take over the stray
  // record. A stored path would even change its name, putting "beyond" in front of NEW.TXT; a type
  // 7 record would attach unknown data to it.
  for (const std::uint8_t type : {std::uint8_t{7}, RECORD_STORED_PATH}) {
    // The archive is written afresh for each type, since the second half of the loop body changes
    // it.
    const Bytes original = foreign_archive(4, type);
    write_file_bytes(dir / "F.ARC", original);
    const ProcessResult refused = sfxtool({"add", dir / "F.ARC", "-C", dir.path(), "new.txt"});
    // The refusal has to come before anything is written: the archive is compared byte for byte
    // with the original just below.
    EXPECT_EQ(refused.exit_code, 4) << refused.err;
    const std::string what =
        type == 7 ? "a record of type 7 of member 4" : "a stored path of member 4";
    EXPECT_EQ(refused.err.rfind("sfxtool: cannot keep " + what, 0), 0u) << refused.err;
    EXPECT_EQ(read_file_bytes(dir / "F.ARC"), original);

    // The same command with --drop-unknown goes through, and the record it gave up is named on
    // standard error and counted in the summary.
    const ProcessResult dropped =
        sfxtool({"add", "--drop-unknown", dir / "F.ARC", "-C", dir.path(), "new.txt"});
    EXPECT_EQ(dropped.exit_code, 0) << dropped.err;
    EXPECT_EQ(dropped.err.rfind("sfxtool: dropped " + what, 0), 0u) << dropped.err;
    EXPECT_NE(dropped.out.find("; dropped: 1 record"), std::string::npos) << dropped.out;
    // The new member is found under its plain name, so the stray record has not been applied to
    // it.
    EXPECT_EQ(sfxtool({"list", "-1", dir / "F.ARC", "new.txt"}).out, "new.txt\n");
  }
}

TEST(SfxtoolTree, OutputsNeverReplaceInputs) {
  TempDir dir;
  write_text(dir / "notes.txt", "my notes");
  write_text(dir / "b.exe", "not a deliverable yet");
  write_text(dir / "in/a.txt", "a");
  fs::create_directories(dir / "empty");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string error;
  };
  // notes.txt is refused for two reasons in turn: first because it exists, with 5, and with
  // --force because it is also an input, with 2, so --force does not lift the second rule. The map
  // that cannot be written shows that a failure there must not leave OUT behind either.
  const std::vector<Case> cases = {
      {{"create", "--map", "notes.txt", "out.exe", "notes.txt"}, 5, "notes.txt exists"},
      {{"create", "--force", "--map", "notes.txt", "out.exe", "notes.txt"},
       2,
       "notes.txt is an output of this command"},
      {{"create", "--map", "out.exe", "out.exe", "in"}, 2, "--map out.exe is OUT itself"},
      {{"create", "--map", "/nonexistent/m.json", "out.exe", "in"}, 5, "cannot write"},
      {{"create", "--force", "b.exe", "b.exe"}, 2, "b.exe is an output of this command"},
      {{"create", "out.exe", "empty"}, 3, "no file to pack"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = sfxtool(c.args, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // One newline means one line of message, so no second error follows the first.
    EXPECT_EQ(occurrences(r.err, "\n"), 1u) << r.err;
    // No case may leave OUT behind, not even a partial one. Later cases rely on this as well,
    // because an existing out.exe would make them fail with "exists" instead of their own error.
    EXPECT_FALSE(fs::exists(dir / "out.exe")) << c.args[1];
  }
  EXPECT_EQ(text_of(dir / "notes.txt"), "my notes");
  EXPECT_EQ(text_of(dir / "b.exe"), "not a deliverable yet");
  // The last case's input once more: with --allow-empty a folder without files is packed instead
  // of being refused with 3.
  EXPECT_EQ(sfxtool({"create", "-q", "--allow-empty", "out.exe", "empty"}, dir.path()).exit_code,
            0);

  // Standard output that is a file among the inputs is never packed.
  const ProcessResult piped = shell("$SFXTOOL create -q - in > in/out.exe", dir.path());
  // The shell creates in/out.exe for the redirection before sfxtool starts, so the file is already
  // there when the folder in is walked. The listing below must not contain it.
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(sfxtool({"list", "-1", dir / "in/out.exe"}).out, "in/a.txt\n");
}

TEST(SfxtoolTree, InputsThatAreNoRegularFilesAreRefusedUnread) {
  TempDir dir;
  // The FIFO has no writer. A plain open for reading would block until one came, so the test would
  // hang if the kind of file were not found out first.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // One byte more than 1 MiB, a regular file that has to be refused as a remark for its size
  // instead of its kind.
  write_file_bytes(dir / "big.txt", Bytes((1 << 20) + 1, 'x'));
  write_text(dir / "in/a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string error;
  };
  // /dev/zero has no end, so a command that tried to read it whole would not come back. A wrong
  // kind of file gives 3, the oversized remark gives 4.
  const std::vector<Case> cases = {
      {{"list", dir / "fifo"}, 3, "it is a FIFO"},
      {{"test", "/dev/zero"}, 3, "it is a device"},
      {{"extract", dir / "fifo", "-d", dir / "x"}, 3, "it is a FIFO"},
      {{"create", "--remark-file", "/dev/zero", dir / "o.exe", dir / "in"}, 3, "a device"},
      {{"create", "--remark-file", dir / "big.txt", dir / "o.exe", dir / "in"},
       4,
       "the most a remark may have"},
      {{"create", "--image", "/dev/zero", dir / "o.exe", dir / "in"}, 3, "a device"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = sfxtool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // Several of the cases name o.exe as OUT, and none of them may have created it.
  EXPECT_FALSE(fs::exists(dir / "o.exe"));
}

TEST(SfxtoolTree, ToStdoutWritesADamagedMembersBytesAsFarAsTheyDecoded) {
  TempDir dir;
  const std::string text = repeated("a line of text that packs well ", 300);
  write_text(dir / "in/t.txt", text);
  // Both packing methods are tried, since each has to hand over what it decoded before it met the
  // damage.
  for (const char* method : {"10", "11"}) {
    ASSERT_EQ(sfxtool({"create", "-q", "--force", "--archive-only", "--method", method,
                       dir / "A.ARC", "-C", dir / "in", "."})
                  .exit_code,
              0);
    Bytes archive = read_file_bytes(dir / "A.ARC");
    // A bare archive begins with the first member's header, so the header can be copied out from
    // offset 0. It is needed for the packed size, which tells where the member's data ends.
    MemberHeader header;
    std::memcpy(&header, archive.data(), sizeof header);
    // The XOR changes the byte whatever its value was. Being 20 bytes before the end of the packed
    // data, it leaves nearly all of the stream in front of it intact. The data has to be longer
    // than that, or the index would fall into the header.
    archive[MEMBER_HEADER_SIZE + header.packed_size - 20] ^= 0x5A;  // near the data's end
    write_file_bytes(dir / "A.ARC", archive);
    const ProcessResult r = sfxtool({"extract", "-p", dir / "A.ARC"});
    EXPECT_EQ(r.exit_code, 1) << method;
    EXPECT_GT(r.out.size(), 100u) << method;
    // Just the first 100 bytes are compared, because those decoded behind the damaged byte may be
    // wrong. The member still counts as failed, with 1 and a CRC message, although its bytes were
    // written.
    EXPECT_EQ(r.out.substr(0, 100), text.substr(0, 100)) << method;
    EXPECT_NE(r.err.find("CRC mismatch"), std::string::npos) << r.err;
  }
}

TEST(SfxtoolTree, LowerCaseCoversCodePage437AndTestWarnsOfWhatExtractRefuses) {
  ArchiveBuilder b;
  // In code page 437, 9A is Ü and E1 is ß. The literal is split because the E would be read as a
  // further hex digit of the escape.
  b.stored(
      "GR\x9A\xE1"
      "E.TXT",
      bytes_of("greetings"));  // GRÜßE.TXT
  b.stored("UP.TXT", bytes_of("climbing"));
  b.end_marker();
  // The stored path climbs two folders up, so extracting UP.TXT would write outside the target
  // folder.
  b.record(RECORD_STORED_PATH, 2, "..\\..\\");
  TempDir dir;
  write_file_bytes(dir / "L.ARC", b.final_record().bytes());
  const ProcessResult lowered = sfxtool({"extract", "-L", dir / "L.ARC", "-d", dir / "x"});
  // One refused member is enough for 1, but it does not stop the others: the greetings file is
  // checked next, with its Ü lowered to ü and the name written in UTF-8.
  EXPECT_EQ(lowered.exit_code, 1);
  EXPECT_EQ(text_of(dir / "x/gr\xC3\xBC\xC3\x9F"
                          "e.txt"),
            "greetings");
  EXPECT_NE(lowered.err.find("refused"), std::string::npos) << lowered.err;

  // test writes no files, yet it reports the member as failed for its path, so the problem shows
  // before anyone extracts.
  const ProcessResult tested = sfxtool({"test", dir / "L.ARC"});
  EXPECT_EQ(tested.exit_code, 1);
  EXPECT_NE(tested.out.find("FAILED  ../../UP.TXT  extract would refuse it"), std::string::npos)
      << tested.out;
}

TEST(SfxtoolTree, CreateWarnsOfMembersOneFileWithoutPAndOfTheOwnName) {
  TempDir dir;
  // Both files become X.TXT, told apart by nothing but their folders, which the extractor
  // recreates with /P alone.
  write_text(dir / "a/x.txt", "a");
  write_text(dir / "b/x.txt", "b");
  write_text(dir / "setup.exe", "an older setup");
  // setup.exe is an input beside the deliverable SETUP.EXE, whose self name it has.
  const ProcessResult made = sfxtool({"create", "SETUP.EXE", "a", "b", "setup.exe"}, dir.path());
  // Both findings are warnings. The deliverable is made all the same and the exit code stays 0.
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_NE(made.err.find("run without /P, the extractor writes members of one name to one file, "
                          "the last one staying: X.TXT (A/X.TXT, B/X.TXT)"),
            std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find("a member is named SETUP.EXE, as the deliverable itself"),
            std::string::npos)
      << made.err;
  EXPECT_NE(made.out.find("; run it with /P"), std::string::npos) << made.out;
}

TEST(SfxtoolTree, AFullDiskIsAnOutputError) {
  TempDir dir;
  fs::create_directories(dir / "in");
  // 400000 bytes, far more than the 64 KiB of the file system made below, so extraction has to run
  // out of space partway.
  write_file_bytes(dir / "in/big.bin", pattern_bytes(400000));
  ASSERT_EQ(
      sfxtool({"create", "-q", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
      0);
  fs::create_directories(dir / "small");
  // Mounting usually needs privileges. Where it fails, the test is skipped and nothing is left to
  // unmount.
  if (::mount("sfx-test", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  }
  const ProcessResult r = sfxtool({"extract", dir / "A.ARC", "-d", dir / "small"});
  // This has to be looked up before unmounting, since afterwards the path shows the empty folder
  // below the mount and the check would pass regardless. No ASSERT stands between mount and
  // umount, because leaving early would leave the file system mounted in the temporary folder.
  const bool left = !fs::is_empty(dir / "small");
  ::umount((dir / "small").c_str());
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  // A file that did not fit must be removed again, not left cut short.
  EXPECT_FALSE(left);
}

// A table of stored paths and names, extracted by the extractor with /P and by sfxtool extract:
// both compose them alike (the stored path, then the name, nothing between), make the same files
// and refuse the same members. A slash separates as a backslash does, but neither makes the
// directory a slash ends (HAVE exists beforehand, NONE does not). list shows each path as composed
// and marks what extract refuses, test counts it as a failure.
TEST(SfxtoolTree, StoredPathsAndNamesAreJudgedAsTheExtractorJudgesThem) {
  struct Case {
    const char* stored;
    const char* name;
    const char* composed;  // the file both write, '/' between folders; nullptr: both refuse it
    bool named = false;    // refused by the name rules (list and test say so), not by the disk
  };
  const Case cases[] = {
      {"SUB", "F.TXT", "SUBF.TXT"},         {"SUB\\", "G.TXT", "SUB/G.TXT"},
      {"A\\B\\", "C.TXT", "A/B/C.TXT"},     {"C\\\\D\\", "E.TXT", "C/D/E.TXT"},
      {"CON", "X.TXT", "CONX.TXT"},         {"N.", "O.TXT", "N.O.TXT"},
      {"HAVE/", "IN.TXT", "HAVE/IN.TXT"},   {"NONE/", "OUT.TXT", nullptr},
      {"NO/SUB\\", "Y.TXT", nullptr},       {".", "bash_login", nullptr, true},
      {".\\", "DOT.TXT", nullptr, true},    {"E\\.\\", "F.TXT", nullptr, true},
      {"..\\", "UP.TXT", nullptr, true},    {"L\\..", "M.TXT", nullptr, true},
      {"...\\", "DOTS.TXT", nullptr, true}, {".ssh\\", "rc", nullptr, true},
      {"CON\\", "DEV.TXT", nullptr, true},  {"LPT1 \\", "P.TXT", nullptr, true},
      {"", "CON", nullptr, true},           {"", "NUL.TXT", nullptr, true},
      {"\\", "ROOT.TXT", nullptr, true},    {"/", "R.TXT", nullptr, true},
      {"Z", "/W.TXT", nullptr, true},
  };
  TempDir dir;
  ArchiveBuilder b;
  // The members come in the table's order, so the case at index i is member i + 1, the number its
  // stored path record has to use.
  for (const Case& c : cases) b.stored(c.name, bytes_of(std::string("of ") + c.name));
  b.stored("HOST.TXT", bytes_of("hosted"));
  b.end_marker();
  std::uint16_t entry = 1;
  for (const Case& c : cases) b.record(RECORD_STORED_PATH, entry++, c.stored);
  // After the loop entry is the number of HOST.TXT. Its stored path climbs out of the target while
  // its host path is harmless, and it still has to be refused: a good host name does not excuse
  // the path the extractor would use.
  b.record(RECORD_STORED_PATH, entry, "..\\");
  b.record(RECORD_HOST, entry, host_record_data(HostRecord{"fine.txt", 0644}));
  write_deliverable(dir / "T.EXE", b.final_record().bytes());

  // What both are to write and to refuse, as composed paths with '/' between folders.
  std::set<std::string> written;
  std::set<std::string> refused = {"../HOST.TXT"};
  // Counts the members refused by the name rules. It starts at 1 for HOST.TXT, which is not in the
  // table, and comes to 15 with the 14 cases marked there.
  std::size_t named = 1;  // HOST.TXT
  std::string listed;
  for (const Case& c : cases) {
    std::string path = std::string(c.stored) + c.name;
    for (char& ch : path) ch = ch == '\\' ? '/' : ch;
    // The listing keeps the path as composed, doubled separators included: C//D/E.TXT is listed,
    // whereas the file written is C/D/E.TXT.
    listed += path + "\n";
    if (c.composed != nullptr) written.insert(c.composed);
    if (c.composed == nullptr) refused.insert(path);
    named += c.named;
  }
  const auto files_below = [](const std::string& root) {
    std::set<std::string> paths;
    for (const auto& [path, file] : tree_of(root)) paths.insert(path);
    return paths;
  };
  // The paths of the lines that begin with prefix, up to end (or the line's end), '/' for '\\'.
  const auto paths_after = [](const std::string& text, const std::string& prefix,
                              const std::string& end) {
    std::set<std::string> paths;
    std::string all = text;
    // The extractor ends lines with CR and LF. Turning CR into a newline keeps it out of the
    // paths, and the empty lines this adds do not begin with a prefix.
    for (char& ch : all) ch = ch == '\\' ? '/' : ch == '\r' ? '\n' : ch;
    for (const std::string& line : lines_of(all)) {
      if (!line.starts_with(prefix)) continue;
      const std::string rest = line.substr(prefix.size());
      // With no end given the whole rest of the line is the path. The same happens when end is not
      // found, as substr takes npos to mean everything.
      paths.insert(rest.substr(0, end.empty() ? rest.size() : rest.find(end)));
    }
    return paths;
  };

  // HAVE is made beforehand and NONE is not, which is the difference between the two cases with a
  // closing slash.
  fs::create_directories(dir / "run/HAVE");
  const ProcessResult run = run_process({dir / "T.EXE", "/P"}, "", dir / "run");
  // This 4 is the extractor's own code for members it could not write. sfxtool reports the same
  // members with 1 further down.
  EXPECT_EQ(run.exit_code, 4) << run.out;
  EXPECT_EQ(paths_after(run.out, "Could not open ", ""), refused) << run.out;
  EXPECT_EQ(files_below(dir / "run"), written);

  fs::create_directories(dir / "out/HAVE");
  const ProcessResult extracted = sfxtool({"extract", "-q", dir / "T.EXE", "-d", dir / "out"});
  EXPECT_EQ(extracted.exit_code, 1) << extracted.err;
  EXPECT_EQ(paths_after(extracted.err, "sfxtool: ", ": "), refused) << extracted.err;
  EXPECT_EQ(files_below(dir / "out"), written);
  // The names agree by now. This compares the bytes, so that a member written under another one's
  // name would show.
  for (const std::string& path : written) {
    EXPECT_EQ(read_file_bytes(dir / ("out/" + path)), read_file_bytes(dir / ("run/" + path)))
        << path;
  }

  // With --dos-names the last member appears under its composed path. Without it, its host path
  // fine.txt would hide what is being tested.
  const ProcessResult names = sfxtool({"list", "-1", "--dos-names", dir / "T.EXE"});
  EXPECT_EQ(names.out, listed + "../HOST.TXT\n") << names.err;
  const ProcessResult table = sfxtool({"list", dir / "T.EXE"});
  // The mark depends on the name rules alone. NONE/OUT.TXT and NO/SUB/Y.TXT are not marked,
  // because whether they can be written depends on the folders on the disk.
  EXPECT_EQ(occurrences(table.out, "(extract refuses it: "), named) << table.out;
  const ProcessResult verbose = sfxtool({"list", "-v", dir / "T.EXE"});
  EXPECT_EQ(occurrences(verbose.out, "(extract refuses it: "), named) << verbose.out;
  for (const std::string& line : lines_of(table.out)) {
    if (line.starts_with("  (extract")) {
      EXPECT_LE(line.size(), 80u) << line;  // fits the table
    }
  }
  const std::optional<JsonValue> json = parse_json(sfxtool({"list", "--json", dir / "T.EXE"}).out);
  ASSERT_TRUE(json);
  std::size_t json_refused = 0;
  for (const JsonValue& m : (*json)["members"].items) {
    // The key is there for every member, so a reader of the JSON need not tell a missing key from
    // a member that passes. A string gives the reason for a refusal, and those strings are what is
    // counted.
    EXPECT_TRUE(m.has("refused")) << m["member"].text;
    json_refused += m["refused"].kind == JsonValue::string;
  }
  EXPECT_EQ(json_refused, named);

  const ProcessResult tested = sfxtool({"test", dir / "T.EXE"});
  EXPECT_EQ(tested.exit_code, 1) << tested.out << tested.err;
  EXPECT_EQ(occurrences(tested.out + tested.err, "extract would refuse it"), named)
      << tested.out << tested.err;
  // 23 cases and HOST.TXT make 24 members, less 15 refused by name leaves 9: the seven that get
  // written and the two that fail on the disk alone.
  EXPECT_EQ(occurrences(tested.out + tested.err, "OK      "), std::size(cases) + 1 - named)
      << tested.out;
}
