// The deliverable's command line on this host, as real processes: host paths as targets, switch
// words as DOS has them, directories made at backslashes only, words the command tail cannot carry
// refused, --help, and the examples of the README and the man page run as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_run.h"
#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Bytes one_member_archive() {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("new"));
  archive.end_marker().final_record();
  return archive.bytes();
}

std::string dos_form(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

TEST(CommandLine, HostPathsAndRelativePathsAreTargets) {
  Deliverable d;
  fs::create_directory(d.dir / "out");
  const struct {
    std::string word;
    std::string lands;  // below the temporary directory
  } cases[] = {
      {d.dir / "out", "out/A.TXT"},                  // an existing directory
      {d.dir / "new", "new/A.TXT"},                  // a new one below an existing parent
      {d.dir / "home/u/docs", "home/u/docs/A.TXT"},  // as a shell expands ~/docs
      {"rel/a", "rel/a/A.TXT"},                      // every directory along it is made
  };
  for (const auto& c : cases) {
    const ProcessResult r = d.run(one_member_archive(), {"/W", c.word});
    EXPECT_EQ(r.exit_code, 0) << c.word;
    EXPECT_EQ(r.out, finished_line(dos_form(c.word) + "\\A.TXT")) << c.word;
    EXPECT_EQ(d.file(c.lands), bytes_of("new")) << c.word;
  }
}

// Words that are no host path stay switch words, as a DOS user expects: with an existing A.TXT,
// /W replaces it without a question and nothing else is made. The root directory, in any
// spelling, is read as a lone slash: a switch word that selects nothing.
TEST(CommandLine, SwitchWordsStaySwitches) {
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:N\r\n";
  const struct {
    std::string word;
    std::string out;
  } cases[] = {
      {"/W", finished_line("A.TXT")},
      {"/w", finished_line("A.TXT")},
      {"/W/P", finished_line("A.TXT")},
      {"/w/p/", finished_line("A.TXT")},
      {"/wip-nowhere", finished_line("A.TXT")},  // one segment, no such directory: /W
      {"/", question},                           // a lone slash selects nothing
      {"//", question},
      {"/.", question},
      {"/tmp/..", question},
      {"/Nothing", question},
  };
  for (const auto& c : cases) {
    Deliverable d;
    write_file_bytes(d.dir / "A.TXT", bytes_of("old"));
    const ProcessResult r = d.run(one_member_archive(), {c.word}, "N");
    EXPECT_EQ(r.exit_code, 0) << c.word;
    EXPECT_EQ(r.out, c.out) << c.word;
    EXPECT_EQ(d.listing(), Names{"A.TXT"}) << c.word;
  }
}

// A relative target word that reaches the root directory, by climbing or through a link, is
// refused before anything is opened, as is no target word in the root directory (shown as "."):
// the root directory is never a target.
TEST(CommandLine, RelativeWordsThatReachTheRootAreRefused) {
  Deliverable d;
  std::string climb = ".";
  for (const auto& part : fs::path(d.dir.path())) climb += part.empty() ? "" : "/..";
  fs::create_directory_symlink("/", d.dir / "top");
  // A member no directory of the machine holds: nothing may land in the root.
  ArchiveBuilder archive;
  archive.stored("ROOTTEST.TXT", bytes_of("new"));
  archive.end_marker().final_record();
  write_deliverable(d.exe(), archive.bytes(), "TEST.EXE");
  const struct {
    std::vector<std::string> args;
    std::string cwd;  // empty: the test's directory
    std::string shown;
  } cases[] = {
      {{"/W", climb}, "", climb}, {{"/W", climb + "/."}, "", climb + "/."},
      {{"/W", "top"}, "", "top"}, {{"/W", "top/"}, "", "top/"},
      {{"/W"}, "/", "."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{d.exe()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_process(argv, "", c.cwd.empty() ? d.dir.path() : c.cwd);
    EXPECT_EQ(r.exit_code, 3) << c.shown;
    EXPECT_EQ(r.out, "") << c.shown;
    EXPECT_EQ(r.err, "TEST.EXE: refused \"" + c.shown +
                         "\": it is the root directory, which is never a target; nothing was "
                         "extracted\n")
        << c.shown;
    Names made;  // the link's own name only (listing() would name where it leads)
    for (const auto& entry : fs::directory_iterator(d.dir.path())) {
      if (entry.path().filename() != "TEST.EXE") made.push_back(entry.path().filename());
    }
    EXPECT_EQ(made, Names{"top"}) << c.shown;
    EXPECT_FALSE(fs::exists("/ROOTTEST.TXT")) << c.shown;
    fs::remove("/ROOTTEST.TXT");
  }
}

// A word beginning with '/' that holds a further '/' is a path, made like any target, when its
// top-level directory does not exist either; a word beginning with '-' is an option, and
// ./-w names a directory of that name.
TEST(CommandLine, PathsOptionsAndWordsThatLookLikeThem) {
  Deliverable d;
  const std::string w = d.dir / "w/tmp";  // "/w/" inside: still a path below the test's directory
  ProcessResult r = d.run(one_member_archive(), {"/W", w});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(d.file("w/tmp/A.TXT"), bytes_of("new"));
  r = d.start({"./-w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, finished_line(".\\-w\\A.TXT"));
  EXPECT_EQ(d.file("-w/A.TXT"), bytes_of("new"));

  const std::string usage_line =
      "Usage: TEST.EXE [/W] [/P] [/N] [TARGET]\n       TEST.EXE --list | --test | --help | "
      "--version\n";
  const struct {
    std::vector<std::string> args;
    std::string refused;
    std::string reason;
  } refused[] = {
      {{"-w"}, "-w", "there is no such option (a directory of that name is ./-w, say)"},
      {{"/W", "--list"}, "--list", "it is an option that takes no other word"},
      {{"--test", "out"}, "--test", "it is an option that takes no other word"},
      {{"-"}, "-", "there is no such option (a directory of that name is ./-w, say)"},
  };
  for (const auto& c : refused) {
    Deliverable fresh;
    r = fresh.run(one_member_archive(), c.args);
    EXPECT_EQ(r.exit_code, 3) << c.refused;
    EXPECT_EQ(r.out, "") << c.refused;
    EXPECT_EQ(r.err, "TEST.EXE: refused \"" + c.refused + "\": " + c.reason +
                         "; nothing was extracted\n" + usage_line)
        << c.refused;
    EXPECT_EQ(fresh.listing(), Names{}) << c.refused;
  }
}

// Directories are made at backslashes only: a stored path "A/" names a file "A/A" in a directory
// "A" that does not exist, so the member cannot be created.
TEST(CommandLine, StoredPathWithASlashMakesNoDirectory) {
  Deliverable d;
  ArchiveBuilder archive;
  archive.stored("A", bytes_of("a"));
  archive.end_marker();
  archive.record(RECORD_STORED_PATH, 1, "A/");
  archive.final_record();
  const ProcessResult r = d.run(archive.bytes(), {"/P"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "Could not open A/A\r\n");
  EXPECT_EQ(d.listing(), Names{});
}

TEST(CommandLine, WordsTheTailCannotCarryAreRefused) {
  const struct {
    std::vector<std::string> args;
    std::string shown;  // the word as the message shows it
  } cases[] = {
      {{"/W", "dir with space"}, "\"dir with space\""},
      {{"line\nbreak"}, "\"line\\x0abreak\""},
      {{"esc\x1B[2J"}, "\"esc\\x1b[2J\""},
      {{"out\xE6\x97\xA5\xE6\x9C\xAC"}, "\"out\xE6\x97\xA5\xE6\x9C\xAC\""},
      {{""}, "\"\""},
      {{std::string(130, 'x')}, "\"" + std::string(130, 'x') + "\""},
  };
  for (const auto& c : cases) {
    Deliverable d;
    const ProcessResult r = d.run(one_member_archive(), c.args);
    EXPECT_EQ(r.exit_code, 3) << c.shown;
    EXPECT_EQ(r.out, "") << c.shown;
    EXPECT_TRUE(r.err.starts_with("TEST.EXE: refused " + c.shown + ": ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("; nothing was extracted\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(d.listing(), Names{}) << c.shown;
  }
}

// --help, -h, /? and --version answer wherever they stand, and nothing is extracted.
TEST(CommandLine, HelpAndVersion) {
  const std::vector<std::vector<std::string>> lines = {
      {"--help"}, {"-h"}, {"/?"}, {"--version"}, {"/W", "--help"}, {"OUT", "/?"}};
  for (const std::vector<std::string>& args : lines) {
    const std::string& word = args.back();
    Deliverable d;
    const ProcessResult r = d.run(one_member_archive(), args);
    EXPECT_EQ(r.exit_code, 0) << word;
    const std::string usage =
        "Usage: TEST.EXE [/W] [/P] [/N] [TARGET]\n       TEST.EXE --list | --test | --help | "
        "--version\n";
    if (word == "--version") {
      EXPECT_TRUE(r.out.starts_with("TEST.EXE 0.1.0, ")) << r.out;
      EXPECT_NE(r.out.find("\n" + usage), std::string::npos) << r.out;
    } else {
      EXPECT_TRUE(r.out.starts_with(usage)) << r.out;
    }
    for (const char* mentioned :
         {"/W", "/P", "/N", "Linux", "Exit codes: 0", " 3 ", " 4 ", " 7 ", "./-w", "Ctrl-D"}) {
      EXPECT_NE(r.out.find(mentioned), std::string::npos) << word << ": " << mentioned;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.listing(), Names{}) << word;
  }
}

// The command lines that the README and the man page print, run as printed by a shell in a fresh
// directory holding the six deliverables, with HOME there too.
TEST(CommandLine, DocumentedExamplesWorkAsPrinted) {
  std::vector<std::string> examples;
  std::ifstream readme(test_paths::source_dir() + "/README.md");
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("    ./QAV")) examples.push_back(line.substr(4));
  }
  std::ifstream man(test_paths::source_dir() + "/man/extractor.1");
  for (std::string line; std::getline(man, line);) {
    if (line.starts_with("\\&./QAV")) examples.push_back(line.substr(2));
  }
  ASSERT_GE(examples.size(), 6u);
  for (const std::string& example : examples) {
    TempDir dir;
    for (const auto& entry : fs::directory_iterator(test_paths::binary_dir() + "/deliverables")) {
      if (entry.path().extension() == ".EXE") {
        fs::copy_file(entry.path(), dir / entry.path().filename().string());
      }
    }
    const ProcessResult r =
        run_process({"/bin/sh", "-c", "HOME=\"$PWD\"; export HOME; " + example}, "", dir.path());
    EXPECT_EQ(r.exit_code, 0) << example << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Finished. "), std::string::npos) << example;
    EXPECT_EQ(r.out.find("Could not open"), std::string::npos) << example;
    EXPECT_EQ(r.out.find("Invalid drive"), std::string::npos) << example;
  }
}

}  // namespace
