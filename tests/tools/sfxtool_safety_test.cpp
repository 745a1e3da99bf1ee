// sfxtool against a hostile environment: an input swapped for a link, a FIFO or another file
// between the scan and the read; an OUT that is a device, FIFO, directory or link; host names
// holding control characters or bytes that are not UTF-8; a read-only file system under extract;
// files of the user's named like temporary files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/json_value.h"
#include "tests/tools/sfxtool_run.h"
#include "tools/sfxtool/input_tree.h"
#include "tools/sfxtool/packing.h"

namespace fs = std::filesystem;

// Scan and packing are called in this process, not through the built tool, because only then is
// there a gap between them in which a file can be swapped. Each case swaps a.txt in a fresh tree
// and leaves b.txt alone as the control.
TEST(SfxtoolSafety, AnInputSwappedAfterTheScanIsLeftOut) {
  struct Case {
    const char* what;
    void (*swap)(const std::string& path, const std::string& secret);
  };
  const Case cases[] = {
      {"a symbolic link",
       [](const std::string& path, const std::string& secret) {
         // The old file has to go first: create_symlink throws when the path already exists.
         fs::remove(path);
         fs::create_symlink(secret, path);
       }},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         // With no writer at its other end, a FIFO blocks an ordinary open for reading for good,
         // so a packer that opened it carelessly would never return.
         fs::remove(path);
         ::mkfifo(path.c_str(), 0644);
       }},
      // Made before the old one goes, so that it cannot get the old one's inode.
      {"another file",
       [](const std::string& path, const std::string&) {
         // "impostor" has 8 bytes against the 7 of "scanned", so the size differs from the scanned
         // one as well as the inode.
         write_text(path + ".new", "impostor");
         fs::rename(path + ".new", path);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir / "secret", "not for the archive");
    write_text(dir / "in/a.txt", "scanned");
    write_text(dir / "in/b.txt", "kept");
    InputOptions options;
    options.outputs = {dir / "OUT.EXE"};
    const InputScan scan = scan_inputs({dir / "in"}, options, true);
    // Guards the indexing below. The test also takes the scan's order to be by name, a.txt as
    // files[0] and b.txt as files[1].
    ASSERT_EQ(scan.files.size(), 2u);
    c.swap(dir / "in/a.txt", dir / "secret");

    const PackedInput swapped = pack_input(scan.files[0], MethodChoice::stored, 2);
    EXPECT_FALSE(swapped.read) << c.what;  // and no hang on the FIFO
    EXPECT_FALSE(swapped.why.empty()) << c.what;
    // One refused input must not spoil the others. Stored data is the file's own bytes, so the
    // result can be compared directly.
    const PackedInput kept = pack_input(scan.files[1], MethodChoice::stored, 2);
    ASSERT_TRUE(kept.read) << c.what;
    EXPECT_EQ(kept.packed.bytes, bytes_of("kept"));
  }
}

// Each command that writes an OUT is run with --force on each kind of non-file, so the refusal
// must come from the kind of the thing there and not just from its being there.
TEST(SfxtoolSafety, OutputIsNeverAnythingButARegularFile) {
  TempDir dir;
  write_text(dir / "in/a.txt", "a");
  ASSERT_EQ(sfxtool({"create", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
            0);
  write_text(dir / "target.txt", "the link's target");

  struct Case {
    const char* what;
    const char* name;
    // make returns false where this process cannot create the thing, and the case is then passed
    // over; unchanged tells afterwards whether the path is still of that kind.
    bool (*make)(const std::string& path, const std::string& target);
    bool (*unchanged)(const std::string& path);
  };
  // The what texts are pasted into the expected message, so their wording counts: "a FIFO" must
  // give "it is a FIFO (only a regular file is replaced)".
  const Case cases[] = {
      {"a directory", "dir",
       [](const std::string& p, const std::string&) { return fs::create_directory(p); },
       [](const std::string& p) { return fs::is_directory(p); }},
      {"a FIFO", "fifo",
       [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0644) == 0; },
       [](const std::string& p) { return fs::is_fifo(p); }},
      {"a symbolic link", "link",
       [](const std::string& p, const std::string& target) {
         // create_symlink returns nothing and throws on failure, so reaching the next line means
         // success.
         fs::create_symlink(target, p);
         return true;
       },
       [](const std::string& p) { return fs::is_symlink(p); }},
      // Root can make a device node of its own (the null device's numbers).
      {"a device", "device",
       [](const std::string& p, const std::string&) {
         // Without the privilege to make device nodes mknod fails, which gives false and drops
         // this case only.
         return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       [](const std::string& p) { return fs::is_character_file(p); }},
  };
  for (const Case& c : cases) {
    const std::string out = dir / c.name;
    if (!c.make(out, dir / "target.txt")) {
      // A plain continue, because GTEST_SKIP would leave the whole test and the remaining kinds
      // with it.
      std::cout << "(" << c.what << " cannot be made here; not tried)\n";
      continue;
    }
    // A.ARC is a good archive, so bind has nothing to refuse but its OUT. The three commands share
    // one path: each must leave it as it was for the next.
    const std::vector<std::vector<std::string>> commands = {
        {"create", "--force", out, "-C", dir / "in", "."},
        {"create", "--force", "--archive-only", out, "-C", dir / "in", "."},
        {"bind", "--force", dir / "A.ARC", out},
    };
    for (const std::vector<std::string>& args : commands) {
      const ProcessResult r = sfxtool(args);
      EXPECT_EQ(r.exit_code, 5) << c.what << " " << args[0];
      EXPECT_EQ(r.err, "sfxtool: will not write " + out + ": it is " + c.what +
                           " (only a regular file is replaced)\n");
      EXPECT_TRUE(c.unchanged(out)) << c.what;
    }
  }
  // Had a command written through the link, the text would have changed here while the link itself
  // still looked untouched.
  EXPECT_EQ(read_file_bytes(dir / "target.txt"), bytes_of("the link's target"));
  // Nothing was left beside them: no temporary file.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // directory_iterator leaves out "." and "..", so a leading dot can only be a leftover.
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST(SfxtoolSafety, HostNamesInMessagesHaveControlCharactersEscaped) {
  TempDir dir;
  // The hex escape ends at the bracket, which is no hex digit. ESC and the bracket each become an
  // underscore and the base is cut to eight characters, which gives RED__31M.
  write_text(dir / "in/red\x1b[31mtext.txt", "escape");
  const ProcessResult created = sfxtool({"create", dir / "E.EXE", "-C", dir / "in", "."});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.err.find('\x1b'), std::string::npos);
  EXPECT_NE(created.err.find("mapped red\\x1B[31mtext.txt -> RED__31M.TXT"), std::string::npos)
      << created.err;

  // This name comes from the command line and not from a scan, and goes into an error message.
  // 0xFF occurs nowhere in valid UTF-8, so it must be escaped like the control character.
  const ProcessResult missing = sfxtool({"list", dir / "no\x07such\xff"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err.find('\x07'), std::string::npos);
  EXPECT_NE(missing.err.find("no\\x07such\\xFF"), std::string::npos) << missing.err;
}

TEST(SfxtoolSafety, JsonIsValidUtf8WhateverTheHostNames) {
  TempDir dir;
  // In UTF-8 0xE9 opens a three-byte sequence, but a dot follows it in both names made below, so
  // the byte is invalid there.
  const std::string odd = "caf\xe9";  // Latin-1, not UTF-8
  write_text(dir / ("in/" + odd + ".txt"), "latin");
  const std::string archive = dir / ("A" + odd + ".ARC");
  ASSERT_EQ(sfxtool({"create", "--archive-only", "--map", dir / "map.json", archive, "-C",
                     dir / "in", "."})
                .exit_code,
            0);

  const ProcessResult listed = sfxtool({"list", "--json", archive});
  ASSERT_EQ(listed.exit_code, 0);
  const std::optional<JsonValue> list = parse_json(listed.out);
  ASSERT_TRUE(list) << listed.out;
  // EF BF BD is U+FFFD, the replacement character: one bad byte becomes one such character, and
  // the rest of the path stays.
  EXPECT_EQ((*list)["file"].text, dir / "Acaf\xEF\xBF\xBD.ARC");
  std::string hex;
  for (const char c : archive) {
    char digits[3];
    // Without the cast a negative char would be widened with its sign and print as ffffffe9, not
    // e9. The buffer holds two digits and the terminator.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  EXPECT_EQ((*list)["file_hex"].text, hex);

  const Bytes map_bytes = read_file_bytes(dir / "map.json");
  const std::optional<JsonValue> map = parse_json(std::string(map_bytes.begin(), map_bytes.end()));
  ASSERT_TRUE(map);
  const JsonValue& member = (*map)["members"].items.at(0);
  EXPECT_EQ(member["host_path"].text, "caf\xEF\xBF\xBD.txt");
  // The raw bytes stand beside the host path, whose text lost one, and not beside the member's own
  // name.
  EXPECT_TRUE(member.has("host_path_hex"));
  EXPECT_FALSE((*map)["members"].items.at(0).has("member_hex"));
}

TEST(SfxtoolSafety, ExtractOnAReadOnlyFileSystemSaysSo) {
  TempDir dir;
  write_text(dir / "in/a.txt", "a");
  ASSERT_EQ(sfxtool({"create", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
            0);
  fs::create_directories(dir / "ro");
  // Permission bits would not stop root, but a read-only mount does, and mounting needs root
  // anyway.
  if (::mount("sfx-test", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (needs root)";
  }
  // The directory sub does not exist, so extract has to create it and fails there. The result is
  // kept and the mount taken away before the checks.
  const ProcessResult r = sfxtool({"extract", dir / "A.ARC", "-d", dir / "ro/sub"});
  ::umount((dir / "ro").c_str());
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "sfxtool: cannot use directory " + dir / "ro/sub" + ": Read-only file system\n");
}

// Files of the user's whose names look like the disk writer's temporary files (one of them
// extracted from an archive, one there before) stay through extracts into their directory: only
// a temporary file that a killed run left is removed, known by a mark beyond its name.
TEST(SfxtoolSafety, FilesNamedLikeTemporaryFilesStay) {
  TempDir dir;
  write_text(dir / "in/.a.sfx-0123abcd", "from the archive");
  write_text(dir / "in/b.txt", "b");
  ASSERT_EQ(sfxtool({"create", "--archive-only", dir / "A.ARC", "-C", dir / "in", "."}).exit_code,
            0);
  write_text(dir / "other/c.txt", "c");
  ASSERT_EQ(
      sfxtool({"create", "--archive-only", dir / "C.ARC", "-C", dir / "other", "."}).exit_code, 0);
  write_text(dir / "out/.b.txt.sfx-89abcdef", "mine");
  // The first extract brings one lookalike out of the archive, beside the one already there. The
  // second holds only c.txt, so it has no reason to touch either.
  ASSERT_EQ(sfxtool({"extract", dir / "A.ARC", "-d", dir / "out"}).exit_code, 0);
  ASSERT_EQ(sfxtool({"extract", dir / "C.ARC", "-d", dir / "out"}).exit_code, 0);
  // Comparing the whole listing also catches a temporary file left behind; the contents are
  // checked next, since a name could survive with other bytes under it.
  EXPECT_EQ(names_in(dir / "out"),
            (std::vector<std::string>{".a.sfx-0123abcd", ".b.txt.sfx-89abcdef", "b.txt", "c.txt"}));
  EXPECT_EQ(text_of(dir / "out/.a.sfx-0123abcd"), "from the archive");
  EXPECT_EQ(text_of(dir / "out/.b.txt.sfx-89abcdef"), "mine");
}
