// sfxtool as users of tar, unzip and 7z use it, end to end as real processes: stored paths kept on
// extract (and the clash --flat makes), members chosen by names and patterns, standard input and
// output through pipes, -p, the name map, --dry-run, unreadable inputs, an existing OUT, add,
// delete and remark checked by the extractor itself, the unknown-command message, space saved,
// -q and -v, and the same output for any number of jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/json_value.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

namespace {

// Every file below dir, as relative path -> content.
std::map<std::string, std::string> files_below(const std::string& dir) {
  // Ordered by path, so results can be compared directly with each other and with a map written
  // out in a test.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = text_of(entry.path().string());
    }
  }
  return files;
}

// Two folders with a file of the same name, a file at the top, a name to map, and what an
// archive cannot keep: a symbolic link and an empty directory.
struct Tree {
  // The folder in is the input of nearly all tests here. The two readme.txt files clash once
  // folders are dropped, and "Release Notes.text" fits no 8.3 name. The long repeated texts give
  // the packer something to save.
  Tree() {
    write_text(dir / "in/docs/readme.txt", repeated("the docs' readme ", 200));
    write_text(dir / "in/docs/guide.txt", repeated("guide ", 300));
    write_text(dir / "in/src/main.c", "int main() { return 0; }\n");
    write_text(dir / "in/src/readme.txt", "the sources' readme\n");
    write_text(dir / "in/top.txt", "top\n");
    write_text(dir / "in/Release Notes.text", "notes\n");
    // The target is relative to the link's own folder, so the link is valid and leads to
    // in/top.txt. If it is left out, that is because it is a link and not because it is broken.
    fs::create_symlink("top.txt", dir / "in/link");
    fs::create_directories(dir / "in/empty");
  }
  // Packs the folder in on the first call for a name and returns the existing file afterwards, so
  // a test that has changed the deliverable gets the changed one back. It uses EXPECT because the
  // ASSERT macros return without a value, which a function returning a string does not allow.
  std::string deliverable(const std::string& name = "T.EXE") const {
    const std::string out = dir / name;
    if (!fs::exists(out)) {
      const ProcessResult r = sfxtool({"create", "-q", out, "-C", dir / "in", "."});
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    return out;
  }
  // Members are constructed before the constructor's body runs, so the folder exists by the time
  // the files are written into it.
  TempDir dir;
};

}  // namespace

TEST(SfxtoolUse, ExtractKeepsTheFoldersAndFlatReportsTheClashBeforeWriting) {
  Tree t;
  const std::string exe = t.deliverable();
  // The stars also match across folder separators, so *readme* finds the file in both folders. The
  // lines come in archive order, docs before src.
  const ProcessResult kept = sfxtool({"extract", exe, "-d", t.dir / "x", "*readme*"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "extracted  docs/readme.txt\n"
            "extracted  src/readme.txt\n"
            "2 members: 2 extracted, 0 skipped, 0 failed\n");
  EXPECT_EQ(text_of(t.dir / "x/src/readme.txt"), "the sources' readme\n");

  // The clash has to be found from the names alone, before the first write: there is no output,
  // and not even the target folder is made. The message gives the members by their DOS paths and
  // the target by the host name.
  const ProcessResult clash = sfxtool({"extract", exe, "-d", t.dir / "flat", "--flat"});
  EXPECT_EQ(clash.exit_code, 1);
  EXPECT_EQ(clash.out, "");
  EXPECT_EQ(clash.err,
            "sfxtool: DOCS/README.TXT and SRC/README.TXT would both be extracted as "
            "readme.txt; nothing extracted (keep the folders (no --flat), or give --overwrite or "
            "--skip-existing)\n");
  EXPECT_FALSE(fs::exists(t.dir / "flat"));

  // Told what to do, the first one stays; -j is --flat, -L gives lower-case 8.3 names.
  const ProcessResult skipped = sfxtool({"extract", exe, "-d", t.dir / "flat", "-j", "-L",
                                         "--dos-names", "--skip-existing", "*readme*"});
  // A member skipped on request is no failure, so the exit code is 0.
  EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
  EXPECT_EQ(skipped.out,
            "extracted  readme.txt\n"
            "skipped    readme.txt  (exists)\n"
            "2 members: 1 extracted, 1 skipped, 0 failed\n");
  // docs/readme.txt comes first in the archive, so its text is the one that stays when the second
  // readme.txt is skipped.
  EXPECT_EQ(
      files_below(t.dir / "flat"),
      (std::map<std::string, std::string>{{"readme.txt", text_of(t.dir / "in/docs/readme.txt")}}));
}

TEST(SfxtoolUse, PatternsChooseMembersAsDosComparesNames) {
  Tree t;
  const std::string exe = t.deliverable();
  struct Case {
    std::vector<std::string> patterns;
    std::string out;
    std::string err;
  };
  // Slash and backslash mean the same, and case does not count. A pattern covers the whole path:
  // readme.txt matches nothing, because both such files are in folders, while top.txt matches at
  // the top. The last case shows that one pattern without a match does not stop the others.
  const std::vector<Case> cases = {
      {{"DOCS\\*.TXT"}, "OK      DOCS/GUIDE.TXT\nOK      DOCS/README.TXT\n", ""},
      {{"docs/*.txt"}, "OK      DOCS/GUIDE.TXT\nOK      DOCS/README.TXT\n", ""},
      {{"*ReadMe*"}, "OK      DOCS/README.TXT\nOK      SRC/README.TXT\n", ""},
      {{"?op.*", "src/[lm]*"}, "OK      SRC/MAIN.C\nOK      TOP.TXT\n", ""},
      {{"readme.txt"}, "", "sfxtool: no member matches 'readme.txt'\n"},
      {{"top.txt", "gone*"}, "OK      TOP.TXT\n", "sfxtool: no member matches 'gone*'\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"test", exe};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    const ProcessResult r = sfxtool(args);
    // The expected lines end in a newline each, so counting newlines gives the number in the
    // summary: "0 members", "1 member", "2 members".
    const std::size_t chosen = occurrences(c.out, "\n");
    EXPECT_EQ(r.out, c.out + std::to_string(chosen) + (chosen == 1 ? " member" : " members") +
                         " tested, 0 failed\n")
        << c.patterns[0];
    EXPECT_EQ(r.err, c.err) << c.patterns[0];
    // One pattern without a match is enough for 1, even though the members chosen by the others
    // were tested without failure.
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << c.patterns[0];
  }
  // list and extract choose alike.
  const ProcessResult listed = sfxtool({"list", "--json", exe, "src\\*"});
  // Without this check a failed command would reach the dereference of parse_json's result with
  // output that may be no JSON.
  ASSERT_EQ(listed.exit_code, 0);
  EXPECT_EQ((*parse_json(listed.out))["members"].items.size(), 2u);
  // With no member chosen, extract fails and must not fall back to extracting everything, which
  // the missing TOP.TXT confirms.
  EXPECT_EQ(sfxtool({"extract", exe, "-d", t.dir / "x", "nothing"}).exit_code, 1);
  EXPECT_FALSE(fs::exists(t.dir / "x/TOP.TXT"));
}

TEST(SfxtoolUse, StandardInputAndOutputThroughPipes) {
  Tree t;
  const ProcessResult piped = shell(
      "$SFXTOOL create -q - in | $SFXTOOL extract -q - -d out && "
      "$SFXTOOL create -q --archive-only - in/src > SRC.ARC && $SFXTOOL list -q - < SRC.ARC",
      t.dir.path());
  // A plain shell pipeline gives the exit code of its last command, so a failure of the first
  // create would not show here. The empty standard error checked below covers it.
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "");
  // The input was the folder in itself, without -C, so its name is part of the paths below out.
  EXPECT_EQ(text_of(t.dir / "out/in/docs/guide.txt"), text_of(t.dir / "in/docs/guide.txt"));
  EXPECT_EQ(read_file_bytes(t.dir / "SRC.ARC").at(0), 0x1A);  // a bare archive

  // A deliverable written to standard output carries the self name SFX.EXE.
  const ProcessResult listed = shell("$SFXTOOL create -q - in/src | $SFXTOOL list -", t.dir.path());
  // The offset differs with the size of the extractor in front, so the text is matched up to the
  // number and again behind it.
  EXPECT_NE(listed.out.find("Archive: standard input (deliverable, archive at offset "),
            std::string::npos);
  EXPECT_NE(listed.out.find("self name SFX.EXE)"), std::string::npos) << listed.out;
}

TEST(SfxtoolUse, ToStdoutWritesTheMembersBytesAndNothingElse) {
  TempDir dir;
  // Binary data beside text, so a translated line end or a message mixed into the output would
  // change the bytes compared at the end.
  const Bytes binary = pattern_bytes(70000, 7);
  fs::create_directories(dir / "in");
  write_file_bytes(dir / "in/b.bin", binary);
  write_text(dir / "in/a.txt", repeated("text ", 1000));
  ASSERT_EQ(sfxtool({"create", "-q", dir / "P.EXE", "-C", dir / "in", "."}).exit_code, 0);
  // One member is named by its DOS name and the other by its host name, and in the reverse of the
  // archive's order.
  const ProcessResult r = sfxtool({"extract", "-p", dir / "P.EXE", "B.BIN", "a.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // In archive order, whatever the order of the patterns.
  EXPECT_EQ(r.out, text_of(dir / "in/a.txt") + std::string(binary.begin(), binary.end()));
}

TEST(SfxtoolUse, TheMapTellsWhereEveryMemberCameFrom) {
  Tree t;
  // The map goes to a file of its own beside the deliverable, so it can be read back without
  // disturbing the folder that was packed.
  const ProcessResult r = sfxtool(
      {"create", "-q", "--map", t.dir / "map.json", t.dir / "M.EXE", "-C", t.dir / "in", "."});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::optional<JsonValue> map = parse_json(text_of(t.dir / "map.json"));
  ASSERT_TRUE(map);
  const std::vector<JsonValue>& members = (*map)["members"].items;
  // The six regular files of the tree. The link and the empty folder must not be among them but
  // under left_out, checked at the end.
  ASSERT_EQ(members.size(), 6u);
  for (const JsonValue& m : members) {
    // The member's bytes are the host file's.
    const ProcessResult member = sfxtool({"extract", "-p", t.dir / "M.EXE", m["member"].text});
    // The member's DOS path is used as the pattern. Were it to choose a second member as well, the
    // output would be longer than the host file and the comparison would fail.
    EXPECT_EQ(member.out, text_of(t.dir / ("in/" + m["host_path"].text))) << m["member"].text;
    // The full name is the stored path and the name put together with nothing between, so the
    // stored path has to bring its own closing separator.
    EXPECT_EQ(m["member"].text, m["stored_path"].text + m["dos_name"].text);
    // The two agree here because the input was "." after -C. Neither field has the folder in or
    // the temporary path in front.
    EXPECT_EQ(m["source"].text, m["host_path"].text);
  }
  // Names are ordered by byte value, in which a capital R comes before the lower-case d of docs,
  // so this member is the first.
  const JsonValue& notes = members.at(0);
  EXPECT_EQ(notes["host_path"].text, "Release Notes.text");
  EXPECT_EQ(notes["mode"].text, "0644");
  // "Release Notes" with its space replaced and cut to eight characters is RELEASE_, and TEXT cut
  // to three is TEX. The three changes listed below are the steps of this one name.
  EXPECT_EQ(notes["member"].text, "RELEASE_.TEX");
  std::vector<std::string> changes;
  for (const JsonValue& c : notes["changes"].items) changes.push_back(c.text);
  EXPECT_EQ(changes, (std::vector<std::string>{"upper case", "characters replaced", "shortened"}));
  // A set, as the order of the entries is not part of the test. Path and reason are joined by a
  // space, so "empty empty directory" is the folder named empty followed by its reason.
  std::set<std::string> left_out;
  for (const JsonValue& l : (*map)["left_out"].items) {
    left_out.insert(l["host_path"].text + " " + l["why"].text);
  }
  EXPECT_EQ(left_out, (std::set<std::string>{"empty empty directory", "link symbolic link"}));
}

TEST(SfxtoolUse, DryRunShowsThePlanAndWritesNothing) {
  Tree t;
  // Without the link and the empty folder nothing is left out, so no note about them can get into
  // the output, which is compared to the letter below.
  fs::remove(t.dir / "in/link");
  fs::remove(t.dir / "in/empty");
  for (const char* name : {"in/docs/guide.txt", "in/docs/readme.txt", "in/src/main.c",
                           "in/src/readme.txt", "in/top.txt", "in/Release Notes.text"}) {
    fs::permissions(t.dir / name, fs::perms(0644));
    // DOS file times count in steps of two seconds. An odd second could not be kept exactly, so a
    // fixed even one is used for each file.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // an even second
    ::utimensat(AT_FDCWD, (t.dir / name).c_str(), times, 0);
  }
  fs::permissions(t.dir / "in/src/main.c", fs::perms(0755));
  // The plan reports the total size of the host files, which is summed up here so that the
  // expected line does not depend on the length of the texts.
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(t.dir / "in")) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  const ProcessResult r =
      sfxtool({"create", "--dry-run", "--map", "map.json", "D.EXE", "in/."}, t.dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Just "Release Notes.text" counts as mapped. Names that differ from their host names by upper
  // case alone get no note here, and upper case is not listed among the changes either, unlike in
  // the map file.
  EXPECT_EQ(r.out,
            "RELEASE_.TEX  <-  in/Release Notes.text  (characters replaced, shortened)\n"
            "DOCS/GUIDE.TXT  <-  in/docs/guide.txt\n"
            "DOCS/README.TXT  <-  in/docs/readme.txt\n"
            "SRC/MAIN.C  <-  in/src/main.c\n"
            "SRC/README.TXT  <-  in/src/readme.txt\n"
            "TOP.TXT  <-  in/top.txt\n"
            "would create D.EXE: 6 members, " +
                std::to_string(bytes) + " bytes; 1 name mapped; nothing written\n");
  EXPECT_EQ(r.err, "");
  // The folder still holds one entry, the input in. Both the deliverable and the map named on the
  // command line would have been a second.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.dir.path()), fs::directory_iterator()), 1);
}

TEST(SfxtoolUse, CreateGoesOnPastAnUnreadableFileAndFailsAtTheEnd) {
  Tree t;
  // Root can read a file whatever its mode says, so under root the command runs as an unprivileged
  // user, and without a way to do that the test proves nothing and is skipped.
  const bool root = ::geteuid() == 0;
  if (root && unprivileged_runner().empty()) GTEST_SKIP() << "root without setpriv";
  // Nobody may enter and read the tree, and write into out/.
  ::chmod(t.dir.path().c_str(), 0755);
  // The output gets a folder anyone may write to. The rest of the tree stays readable but not
  // writable for the unprivileged user.
  fs::create_directories(t.dir / "out");
  ::chmod((t.dir / "out").c_str(), 0777);
  fs::permissions(t.dir / "in/docs/guide.txt", fs::perms::none);
  // OUT and the folder behind -C are given by their full paths, so the arguments hold for both
  // ways of running the command, wherever each of them starts.
  const std::vector<std::string> args = {"create",     t.dir / "out/U.EXE", "-C",
                                         t.dir.path(), "in/docs",           "in/top.txt"};
  const ProcessResult r = root ? sfxtool_as_nobody(args) : sfxtool(args);
  // The exit code tells of the missing file although the deliverable was made. Two members remain,
  // docs/readme.txt and top.txt.
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.err, "sfxtool: in/docs/guide.txt: cannot read it (Permission denied); left out\n");
  EXPECT_NE(r.out.find("created " + t.dir / "out/U.EXE" + ": 2 members, "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; left out: 1 unreadable file"), std::string::npos) << r.out;
  // Leaving a file out must not damage the rest: the deliverable passes its own test, run here as
  // the current user.
  EXPECT_EQ(sfxtool({"test", "-q", t.dir / "out/U.EXE"}).exit_code, 0);
}

TEST(SfxtoolUse, AnExistingOutIsReplacedOnlyWithForce) {
  Tree t;
  write_text(t.dir / "OUT.EXE", "a deliverable of 103 members");
  // The file in the way is no deliverable at all. It is refused because it exists, whatever it
  // holds, and must be unchanged afterwards.
  const ProcessResult refused = sfxtool({"create", t.dir / "OUT.EXE", t.dir / "in/top.txt"});
  EXPECT_EQ(refused.exit_code, 5);
  EXPECT_EQ(refused.err,
            "sfxtool: " + t.dir / "OUT.EXE" + " exists (give --force to replace it)\n");
  EXPECT_EQ(text_of(t.dir / "OUT.EXE"), "a deliverable of 103 members");
  // bind follows the same rule as create for an OUT that exists.
  const ProcessResult bound = sfxtool({"bind", t.deliverable(), t.dir / "OUT.EXE"});
  EXPECT_EQ(bound.exit_code, 5);

  EXPECT_EQ(sfxtool({"create", "-q", "--force", t.dir / "OUT.EXE", t.dir / "in/top.txt"}).exit_code,
            0);
  // With --force the old content is gone entirely and the single member packed is what comes out.
  EXPECT_EQ(sfxtool({"extract", "-p", t.dir / "OUT.EXE"}).out, "top\n");
}

TEST(SfxtoolUse, AddDeleteAndRemarkRewriteWhatTheExtractorReads) {
  Tree t;
  const std::string exe = t.deliverable();
  // A mode that a newly made deliverable would hardly get by itself, so the check at the end shows
  // that each rewrite carried it over.
  fs::permissions(exe, fs::perms(0750));
  // Runs the deliverable in a folder of its own for each call, so files of an earlier run cannot
  // make up for missing ones. An empty switch is left out instead of being passed as an empty
  // argument.
  const auto run_deliverable = [&](const std::string& dir, const std::string& switches) {
    fs::create_directories(t.dir / dir);
    std::vector<std::string> argv = {exe, "/P"};
    if (!switches.empty()) argv.push_back(switches);
    const ProcessResult run = run_process(argv, "", t.dir / dir);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return run;
  };

  // top.txt replaces TOP.TXT in its place; new.txt comes at the end.
  write_text(t.dir / "more/top.txt", "the new top\n");
  // Packed from another folder with -C, so the inputs carry the plain names top.txt and new.txt.
  // The first matches the member already there, the second matches none.
  write_text(t.dir / "more/new.txt", "new\n");
  const ProcessResult added = sfxtool({"add", exe, "-C", t.dir / "more", "top.txt", "new.txt"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  // Six members and one added make seven, as the replaced one does not raise the count.
  EXPECT_EQ(added.out.rfind("updated " + exe + ": 1 added, 1 replaced; 7 members, ", 0), 0u)
      << added.out;
  run_deliverable("run1", "/N");
  // What the extractor is to write: 8.3 names in upper case, with the contents of the host files,
  // and the new text for TOP.TXT.
  std::map<std::string, std::string> expected = {
      {"DOCS/GUIDE.TXT", text_of(t.dir / "in/docs/guide.txt")},
      {"DOCS/README.TXT", text_of(t.dir / "in/docs/readme.txt")},
      {"SRC/MAIN.C", text_of(t.dir / "in/src/main.c")},
      {"SRC/README.TXT", text_of(t.dir / "in/src/readme.txt")},
      {"RELEASE_.TEX", "notes\n"},
      {"TOP.TXT", "the new top\n"},
      {"NEW.TXT", "new\n"}};
  EXPECT_EQ(files_below(t.dir / "run1"), expected);

  const ProcessResult deleted = sfxtool({"delete", exe, "docs/*", "new.txt"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_EQ(deleted.out.rfind("updated " + exe + ": 3 deleted; left: 4 members, ", 0), 0u)
      << deleted.out;
  // Nothing matches, so delete fails. The member count checked through the later run shows that
  // the deliverable was not touched by it.
  EXPECT_EQ(sfxtool({"delete", exe, "nothing"}).exit_code, 1);

  ASSERT_EQ(sfxtool({"remark", "-q", exe, "Version 2\nfor testers"}).exit_code, 0);
  const ProcessResult shown = sfxtool({"remark", exe});
  EXPECT_EQ(shown.out, "Version 2\nfor testers\n");
  const ProcessResult run = run_deliverable("run2", "/N");
  // The remark is shown by sfxtool with plain newlines, while the extractor prints it with CR and
  // LF, in front of its first line of progress.
  EXPECT_EQ(run.out.rfind("Version 2\r\nfor testers\r\nExpanding ", 0), 0u) << run.out;
  expected.erase("DOCS/GUIDE.TXT");
  expected.erase("DOCS/README.TXT");
  expected.erase("NEW.TXT");
  EXPECT_EQ(files_below(t.dir / "run2"), expected);

  ASSERT_EQ(sfxtool({"remark", "-q", "--remove", exe}).exit_code, 0);
  // Once the remark is removed, the extractor's output begins with the progress line at once,
  // without even an empty line in its place.
  EXPECT_EQ(run_deliverable("run3", "").out.rfind("Expanding ", 0), 0u);
  // Still the same deliverable: its mode and self name are kept.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_NE(sfxtool({"list", exe}).out.find("self name T.EXE)"), std::string::npos);
}

TEST(SfxtoolUse, AnUnknownCommandNamesTheNearestOnes) {
  const std::string usage =
      "usage: sfxtool {create|bind|add|delete|remark|list|test|extract} [options] ARGS... "
      "(sfxtool --help, sfxtool COMMAND --help)\n";
  // lst is close to both list and test, ext is the beginning of extract, and frobnicate is close
  // to nothing, so no suggestion is made up for it. With no arguments at all the message differs,
  // but the usage line still follows.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"lst", "X.EXE"}, "sfxtool: unknown command 'lst' (nearest: list, test)\n"},
      {{"ext"}, "sfxtool: unknown command 'ext' (nearest: extract)\n"},
      {{"frobnicate"}, "sfxtool: unknown command 'frobnicate'\n"},
      {{}, "sfxtool: a command is required\n"},
  };
  for (const auto& [args, message] : cases) {
    const ProcessResult r = sfxtool(args);
    EXPECT_EQ(r.exit_code, 2);
    // Compared as a whole, so message and usage are all that may appear on standard error.
    EXPECT_EQ(r.err, message + usage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(SfxtoolUse, ListShowsTheSpaceSaved) {
  TempDir dir;
  write_text(dir / "in/text.txt", repeated("much the same line ", 2000));
  ASSERT_EQ(
      sfxtool({"create", "-q", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
      0);
  const JsonValue listed = *parse_json(sfxtool({"list", "--json", dir / "A.ARC"}).out);
  const JsonValue& m = listed["members"].items.at(0);
  // The share of the original size that packing took away: 2000 bytes packed to 500 would give
  // 0.75.
  const double saved = 1.0 - m["packed_size"].value / m["unpacked_size"].value;
  EXPECT_NEAR(m["saved"].value, saved, 0.0001);
  EXPECT_GT(saved, 0.8);
  // Adding 0.5 before the cast rounds to the nearest whole percent, so 0.987 becomes 99 and not
  // 98.
  const std::string percent = std::to_string(static_cast<int>(saved * 100 + 0.5)) + "%";
  const ProcessResult table = sfxtool({"list", dir / "A.ARC"});
  EXPECT_NE(table.out.find("Unpacked  Saved  Method"), std::string::npos) << table.out;
  // The spaces on both sides keep the figure from matching as the tail of a longer one.
  EXPECT_NE(table.out.find(" " + percent + "  "), std::string::npos) << table.out;
}

TEST(SfxtoolUse, QuietSaysNothingButErrorsAndVerboseSaysMore) {
  Tree t;
  const std::string exe = t.deliverable();
  write_text(t.dir / "add/extra.txt", "extra");
  // The order matters: Q.EXE is created first and then changed by add, delete and remark, and
  // delete takes out what add put in. From the second round on, the files in x exist already,
  // which is why extract has --overwrite.
  const std::vector<std::vector<std::string>> commands = {
      {"create", t.dir / "Q.EXE", "-C", t.dir / "in", "."},
      {"bind", exe, t.dir / "B.EXE"},
      {"add", t.dir / "Q.EXE", "-C", t.dir / "add", "extra.txt"},
      {"delete", t.dir / "Q.EXE", "extra.txt"},
      {"remark", t.dir / "Q.EXE", "a remark"},
      {"list", exe},
      {"test", exe},
      {"extract", exe, "-d", t.dir / "x", "--overwrite"},
  };
  for (const char* level : {"-q", "", "-v"}) {
    // create and bind refuse an OUT that exists, so both outputs have to go before each round.
    fs::remove(t.dir / "Q.EXE");
    fs::remove(t.dir / "B.EXE");
    // The arguments are copied because the level is inserted into them. Otherwise the next round
    // would find the option of the last one still there.
    for (std::vector<std::string> args : commands) {
      if (*level != '\0') args.insert(args.begin() + 1, level);
      const ProcessResult r = sfxtool(args);
      EXPECT_EQ(r.exit_code, 0) << args[0] << " " << level << r.err;
      if (std::string(level) == "-q") {
        // Under -q even list and test print nothing when all is well, so the exit code is their
        // whole answer.
        EXPECT_EQ(r.out + r.err, "") << args[0];
      } else if (std::string(level) == "-v") {
        // More about each member: how it was packed, its size, its offset.
        const char* more = args[0] == "list" ? "Offset" : args[0] == "create" ? " (method " : "";
        if (args[0] == "test" || args[0] == "extract") more = " bytes";
        // For bind, add, delete and remark the text looked for is empty, which is found in any
        // output, so for them -v is judged by the exit code alone.
        EXPECT_NE(r.out.find(more), std::string::npos) << args[0] << "\n" << r.out;
      }
    }
  }
}

TEST(SfxtoolUse, AnyNumberOfJobsGivesTheSameArchiveAndTheSameLines) {
  TempDir dir;
  // Text and binary files of growing size, spread over three folders. With several jobs the small
  // ones can finish before larger ones started earlier, so results written as they finish would
  // come out in another order.
  for (int i = 0; i < 24; ++i) {
    const std::string name = dir / ("in/d" + std::to_string(i % 3) + "/f" + std::to_string(i));
    if (i % 2 == 0) {
      write_text(name + ".txt", repeated("line of file " + std::to_string(i) + " ", 500 * i));
    } else {
      fs::create_directories(fs::path(name).parent_path());
      write_file_bytes(name + ".bin", pattern_bytes(5000 * static_cast<std::size_t>(i), i));
    }
  }
  // --name gives both the same self name. It would otherwise follow from OUT, and ONE.EXE and
  // EIGHT.EXE would differ for that reason alone.
  ASSERT_EQ(sfxtool({"create", "-q", "-J", "1", "--name", "P.EXE", dir / "ONE.EXE", "-C",
                     dir / "in", "."})
                .exit_code,
            0);
  ASSERT_EQ(sfxtool({"create", "-q", "--jobs", "8", "--name", "P.EXE", dir / "EIGHT.EXE", "-C",
                     dir / "in", "."})
                .exit_code,
            0);
  EXPECT_EQ(read_file_bytes(dir / "ONE.EXE"), read_file_bytes(dir / "EIGHT.EXE"));

  // Both runs read the same deliverable, so the number of jobs is the one thing that differs
  // between them.
  const ProcessResult test1 = sfxtool({"test", "-v", "-J", "1", dir / "ONE.EXE"});
  const ProcessResult test8 = sfxtool({"test", "-v", "-J", "8", dir / "ONE.EXE"});
  EXPECT_EQ(test1.exit_code, 0);
  EXPECT_EQ(test1.out, test8.out);
  const ProcessResult x1 = sfxtool({"extract", "-J", "1", dir / "ONE.EXE", "-d", dir / "x1"});
  const ProcessResult x8 = sfxtool({"extract", "-J", "8", dir / "ONE.EXE", "-d", dir / "x8"});
  // The target folders differ, yet the lines have to be equal, since each member is reported by
  // its path below the target.
  EXPECT_EQ(x1.out, x8.out);
  EXPECT_EQ(files_below(dir / "x1"), files_below(dir / "x8"));
  // Guards against two trees that agree because both are empty or incomplete.
  EXPECT_EQ(files_below(dir / "x8").size(), 24u);
}

TEST(SfxtoolUse, ProgressIsShownOnATerminalOnly) {
  TempDir dir;
  fs::create_directories(dir / "in");
  // Enough to pack for longer than the first redraw waits.
  write_file_bytes(dir / "in/a.bin", pattern_bytes(12000000, 1));
  // The two files make 24000000 bytes together, which is the 24.0 MB the progress line is expected
  // to show.
  write_file_bytes(dir / "in/b.bin", pattern_bytes(12000000, 2));
  const ProcessResult piped = sfxtool({"create", "-J", "1", dir / "P.EXE", "-C", dir / "in", "."});
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  // The progress line is redrawn with a carriage return, so its absence shows that none was drawn
  // into the pipe.
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);

  // The part above needs no terminal and has been checked by the time the test may be skipped
  // here.
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  // script runs the command on a pseudo-terminal: -e hands on its exit code, -c gives the command,
  // and the record of the session goes to /dev/null. Standard output and error share that
  // terminal, so both arrive in terminal.out. --force is needed because the first half left P.EXE
  // behind.
  const ProcessResult terminal = run_process(
      {"/usr/bin/script", "-qfec",
       sfxtool_path() + " create --force -J 1 " + dir / "P.EXE" + " " + dir / "in", "/dev/null"});
  ASSERT_EQ(terminal.exit_code, 0) << terminal.out;
  // With one job the first file is done before the second begins, so there is a moment with
  // exactly 12.0 of 24.0 MB packed. The carriage return goes back to the start of the line and the
  // escape sequence clears it, so that a shorter text leaves nothing of a longer one.
  EXPECT_NE(terminal.out.find("\r\x1b[Kpacking 12.0 MB of 24.0 MB (50%), "), std::string::npos)
      << terminal.out;
  // The line is taken away before the summary.
  EXPECT_NE(terminal.out.find("\r\x1b[Kcreated "), std::string::npos) << terminal.out;
}
