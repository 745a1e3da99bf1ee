// Hostile archives end to end: names and paths that try to leave the target directory, members
// whose output runs far past their size, sizes near 2^31, archives of nothing but 0x1A, ten
// thousand members, a 50 MB remark, and an archive cut at every byte. Whatever the archive holds,
// the run ends cleanly with the system's exit codes, nothing lands outside the target directory
// and every member that is whole is extracted intact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "packer/method10_encoder.h"
#include "packer/method11_encoder.h"
#include "tests/e2e/e2e_run.h"
#include "tests/hostile/hostile_run.h"

namespace {

using hostile::count_of;
using hostile::HostileRun;
using hostile::Tree;
using Names = std::vector<std::string>;

const std::string WARNING = "Warning!  Encountered bad archive header!\r\n";
// The target directory of the real-process runs, two levels below the deliverable's directory.
const std::string TARGET = "A\\B\\T";

std::string skipped(std::uint64_t n) { return "Skipped " + std::to_string(n) + " bytes.\r\n"; }

// What a run left in the deliverable's directory outside A/B/T (and the directories above it).
Names outside_target(const Deliverable& d) {
  Names found;
  for (const std::string& name : d.listing()) {
    if (name == "A" || name == "A/B" || name == "A/B/T" || name.starts_with("A/B/T/")) continue;
    found.push_back(name);
  }
  return found;
}

MemberHeader packed_header(const std::string& name, std::uint8_t method, const Bytes& packed,
                           std::uint32_t unpacked_size, std::uint16_t crc) {
  return make_header(name, method, static_cast<std::uint32_t>(packed.size()), unpacked_size, crc);
}

// ---- Escapes ----------------------------------------------------------------------------------

// Run with /P in a home directory (no target: the current one), archives that would plant the
// files a shell or ssh runs: each such member is refused, nothing is made, exit code 4. DOS could
// never have made them: no DOS name begins with a dot.
TEST(HostileArchive, NoDotfileIsPlantedInAHomeDirectory) {
  const struct {
    std::string name;
    std::string stored_path;
    std::string shown;
  } cases[] = {
      {"rc", ".ssh\\", ".ssh\\rc"},
      {"bash_login", ".", ".bash_login"},
      {"profile", ".", ".profile"},
      {"authorized_k", ".ssh\\", ".ssh\\authorized_k"},
      {"autostart", ".config\\", ".config\\autostart"},
  };
  for (const auto& c : cases) {
    Deliverable d;
    std::filesystem::create_directory(d.dir / ".ssh");
    ArchiveBuilder archive;
    archive.stored(c.name, bytes_of("echo planted"));
    archive.end_marker();
    archive.record(RECORD_STORED_PATH, 1, c.stored_path);
    archive.final_record();
    const ProcessResult r = d.run(archive.bytes(), {"/P"});
    EXPECT_EQ(r.exit_code, 4) << c.shown;
    EXPECT_EQ(r.out, "Could not open " + c.shown + "\r\n") << c.shown;
    EXPECT_EQ(d.listing(), Names{".ssh"}) << c.shown;
  }
}

// Member names and stored paths that could leave the target directory or match other files, and
// names below it that DOS could not make, are refused as a denied creation: "Could not open " and
// the path, nothing created, the run goes on, and it ends with exit code 4. Beyond those rules:
// control characters (which no DOS name holds), a full 13-byte name whose last byte is a
// separator, a network path, components that begin with a dot; and names that look odd but stay
// inside the target directory.
TEST(HostileArchive, NamesAndPathsStayInsideTheTarget) {
  const struct {
    std::string name;
    std::string stored_path;  // with /P; empty: no record
    std::string lands;        // where the file is, below A/B/T; empty: refused
  } cases[] = {
      {"..", "", ""},
      {".", "", ""},
      {"", "", ""},
      {"..\\EVIL.TXT", "", ""},
      {"../EVIL.TXT", "", ""},
      {"C:EVIL.TXT", "", ""},
      {"A?.TXT", "", ""},
      {"*.TXT", "", ""},
      {"A.TXT", "\\ROOT\\", ""},
      {"A.TXT", "/ROOT/", ""},
      {"A.TXT", "..\\", ""},
      {"A.TXT", "SUB\\..\\..\\", ""},
      {"A.TXT", "SUB/../", ""},
      {"A.TXT", "SUB\\..", ""},
      {"A.TXT", "C:\\", ""},
      {"A.TXT", "S*\\", ""},
      // A leading dot, in the name or in a component of the stored path, or made by the two
      // together: no DOS name.
      {".PROFILE", "", ""},
      {"..A", "", ""},
      {"RC", ".SSH\\", ""},
      {"A.TXT", "SUB\\.\\", ""},
      {"A.TXT", "SUB\\.HIDDEN\\", ""},
      {"BASH_RC", ".", ""},
      {"PROFILE", "SUB\\.", ""},
      // Device names, in any case, with or without an extension.
      {"CON", "", ""},
      {"nul.txt", "", ""},
      {"Aux.Dat", "", ""},
      {"PRN", "", ""},
      {"com1", "", ""},
      {"LPT9.TXT", "", ""},
      {"CLOCK$", "", ""},
      {"A.TXT", "CON\\", ""},
      {"A.TXT", "SUB\\LPT1.X\\", ""},
      // DOS pads names with spaces: a device name followed by spaces is the device.
      {"CON .TXT", "", ""},
      {"AUX   ", "", ""},
      {"A.TXT", "CON \\", ""},
      {"A.TXT", "NUL .X\\", ""},
      // Beyond the plain rules.
      {"A\x01.TXT", "", ""},
      {"\x1B[2J.TXT", "", ""},
      {"LINE\r\nX", "", ""},
      {"TAB\tX", "", ""},
      {"ABCDEFGHIJKL\\", "", ""},  // 13 bytes, no NUL: the separator is part of the name
      {"ABCDEFGHIJK/.", "", ""},
      {"A.TXT", "SUB\n\\", ""},
      {"A.TXT", "SUB\\\x08\\", ""},
      {"A.TXT", "\\\\SERVER\\SHARE\\", ""},
      {"\x81"
       "BER.TXT",
       "",
       "\xC3\xBC"
       "BER.TXT"},  // code page 437 names become UTF-8
      {"...", "", ""},
      {"A.TXT", "X\\\\.\\Y\\", ""},
      {"A.TXT", "...\\", ""},
      {"A.TXT", "X\\\\Y\\", "X/Y/A.TXT"},  // an empty component is none
      {"A..TXT", "X.\\", "X./A..TXT"},
  };
  for (const auto& c : cases) {
    Deliverable d;
    ArchiveBuilder archive;
    archive.member(make_header(c.name, METHOD_STORED, 1, 1, crc_of(bytes_of("x"))), bytes_of("x"));
    archive.stored("NEXT.TXT", bytes_of("n"));
    archive.end_marker();
    if (!c.stored_path.empty()) archive.record(RECORD_STORED_PATH, 1, c.stored_path);
    archive.final_record();
    const ProcessResult r = d.run(archive.bytes(), {"/P", TARGET});
    const std::string name(c.name.data(), strnlen(c.name.data(), MEMBER_NAME_SIZE));
    const std::string shown = TARGET + "\\" + c.stored_path + name;
    const std::string first =
        c.lands.empty() ? "Could not open " + shown + "\r\n" : finished_line(shown);
    EXPECT_EQ(r.exit_code, c.lands.empty() ? 4 : 0) << shown;
    EXPECT_EQ(r.out, first + finished_line(TARGET + "\\NEXT.TXT")) << shown;
    EXPECT_EQ(outside_target(d), Names{}) << shown;
    if (!c.lands.empty()) {
      EXPECT_EQ(d.file("A/B/T/" + c.lands), bytes_of("x")) << shown;
    } else {
      EXPECT_EQ(d.listing(), (Names{"A", "A/B", "A/B/T", "A/B/T/NEXT.TXT"})) << shown;
    }
  }
}

// ---- Output beyond unpacked_size ----------------------------------------------------------------

// Packed members of a few hundred bytes that decode to 4 MB while their headers claim 1,000: each
// ends as a CRC mismatch as soon as its output passes its size, and nothing of it stays.
TEST(HostileArchive, PackedBombsEndAtTheirSize) {
  const Bytes zeros(4 << 20, 0x00);
  const Bytes m10 = method10_encode(zeros);
  const Bytes m11 = method11_encode(zeros);
  ASSERT_LT(m10.size(), 1000u);
  ArchiveBuilder archive;
  archive.member(packed_header("BOMB10.BIN", METHOD_10, m10, 1000, crc_of(zeros)), m10);
  archive.member(packed_header("BOMB11.BIN", METHOD_11, m11, 1000, crc_of(zeros)), m11);
  archive.stored("NEXT.TXT", bytes_of("next"));
  archive.end_marker().final_record();

  Deliverable d;
  const ProcessResult r = d.run(archive.bytes(), {TARGET});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, mismatch_line(TARGET + "\\BOMB10.BIN") + mismatch_line(TARGET + "\\BOMB11.BIN") +
                       finished_line(TARGET + "\\NEXT.TXT"));
  EXPECT_EQ(d.listing(), (Names{"A", "A/B", "A/B/T", "A/B/T/NEXT.TXT"}));

  // A claimed size of 300,000: the disk takes that and one output buffer more, which is all the
  // transfer may write before it stops.
  for (std::uint8_t method : {METHOD_10, METHOD_11}) {
    const Bytes& packed = method == METHOD_10 ? m10 : m11;
    ArchiveBuilder one;
    one.member(packed_header("BOMB.BIN", method, packed, 300000, crc_of(zeros)), packed);
    one.end_marker().final_record();
    HostileRun run(one.bytes());
    run.dos->write_capacity = 300000 + 65024;
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.console(), mismatch_line(run.shown("BOMB.BIN")));
    EXPECT_EQ(run.target(), Tree{});
  }
}

// ---- Sizes near 2^31 ----------------------------------------------------------------------------

// Headers that pass the test with packed sizes just below 2^31 and the largest unpacked size: the
// member reads what the file has, ends as damaged, and the next header, far behind the end of
// the file, is not found.
TEST(HostileArchive, SizesNearTwoToTheThirtyFirst) {
  const Bytes text = bytes_of("a member of a few bytes, followed by the end of the archive");
  const Bytes packed10 = method10_encode(text);
  const Bytes packed11 = method11_encode(text);
  for (std::uint8_t method : {METHOD_STORED, METHOD_10, METHOD_11}) {
    for (std::uint32_t packed_size : {0x7FFFFFFFu, 0x7FFFFFE2u, 0x40000000u}) {
      for (std::uint32_t unpacked_size : {0u, 0x01CAFFFFu}) {
        const Bytes& data = method == METHOD_10 ? packed10 : method == METHOD_11 ? packed11 : text;
        ArchiveBuilder archive;
        archive.member(make_header("BIG.BIN", method, packed_size, unpacked_size, 0x1234), data);
        archive.end_marker().final_record();
        HostileRun run(archive.bytes());
        const std::string what = std::to_string(method) + "/" + std::to_string(packed_size) + "/" +
                                 std::to_string(unpacked_size);
        EXPECT_EQ(run.run(), 1) << what;
        const std::string expanding = "Expanding " + run.shown("BIG.BIN") + bar_start();
        EXPECT_TRUE(run.console().starts_with(expanding)) << what;
        EXPECT_TRUE(run.console().ends_with("CRC mismatch, file damaged.\r\n" + WARNING)) << what;
        EXPECT_EQ(count_of(run.console(), "\r\n"), 2u) << what;
        EXPECT_EQ(run.target(), Tree{}) << what;
      }
    }
  }
}

// ---- Archives of 0x1A bytes ---------------------------------------------------------------------

// Every 0x1A is a candidate header whose method, 0x1A, fails the test: one warning and the end,
// in time linear in the size. A 0x00 behind the last one makes an end marker there.
TEST(HostileArchive, ArchivesOfOnlyMarkerBytes) {
  const struct {
    std::size_t count;
    bool end_marker_behind;
    std::string out;
  } cases[] = {
      {1, false, WARNING},
      {2, false, WARNING},
      {28, false, WARNING},
      {29, false, WARNING},
      {30, false, WARNING},
      {1000, false, WARNING},
      {1 << 20, false, WARNING},
      {1, true, ""},
      {2, true, WARNING + skipped(1)},
      {1000, true, WARNING + skipped(999)},
  };
  for (const auto& c : cases) {
    Bytes archive(c.count, MEMBER_MARKER);
    if (c.end_marker_behind) archive.push_back(METHOD_END);
    HostileRun run(archive);
    EXPECT_EQ(run.run(), c.out.empty() ? 0 : 4) << c.count;
    EXPECT_EQ(run.console(), c.out) << c.count;
    EXPECT_EQ(run.target(), Tree{}) << c.count;
  }

  // As a process, 8 MB of them.
  Deliverable d;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = d.run(Bytes(8 << 20, MEMBER_MARKER), {TARGET});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, WARNING);
  EXPECT_LT(seconds, 30.0);
}

// ---- Many members, a long remark ----------------------------------------------------------------

// Ten thousand members of one byte, each with its stored path record: every one lands in its
// directory, in order, with its own line.
TEST(HostileArchive, TenThousandTinyMembers) {
  constexpr int MEMBERS = 10000;
  ArchiveBuilder archive;
  std::string expected;
  auto name_of = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    return std::string(name);
  };
  auto dir_of = [](int i) { return "D" + std::to_string(i % 10); };
  for (int i = 0; i < MEMBERS; ++i) {
    archive.stored(name_of(i), {static_cast<std::uint8_t>(i)});
    expected += finished_line(TARGET + "\\" + dir_of(i) + "\\" + name_of(i));
  }
  archive.end_marker();
  for (int i = 0; i < MEMBERS; ++i) {
    archive.record(RECORD_STORED_PATH, static_cast<std::uint16_t>(i + 1), dir_of(i) + "\\");
  }
  archive.final_record();

  Deliverable d;
  const ProcessResult r = d.run(archive.bytes(), {"/P", TARGET});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out == expected) << r.out.substr(0, 500);
  EXPECT_EQ(d.listing().size(), 3u + 10u + MEMBERS);
  for (int i : {0, 1, 4999, 9998, 9999}) {
    EXPECT_EQ(d.file("A/B/T/" + dir_of(i) + "/" + name_of(i)), Bytes{static_cast<std::uint8_t>(i)});
  }
}

// A remark of 50 MB passes through the input buffer in chunks; the question follows it.
TEST(HostileArchive, FiftyMegabyteRemark) {
  std::string remark;
  remark.reserve(50u << 20);
  const std::string line = "a remark line of the archive, without end, 0123456789\r\n";
  while (remark.size() + line.size() <= (50u << 20)) remark += line;
  remark.resize(50u << 20, '.');
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("after the remark"));
  archive.end_marker();
  archive.record(RECORD_REMARK, 0, remark);
  archive.final_record();

  Deliverable d;
  const ProcessResult r = d.run(archive.bytes(), {TARGET}, "Y");
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected =
      remark + "\r\nContinue? [Y/N]:Y\r\n" + finished_line(TARGET + "\\A.TXT");
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(d.file("A/B/T/A.TXT"), bytes_of("after the remark"));
}

// ---- An archive cut at every byte ---------------------------------------------------------------

struct CutMember {
  std::string name;
  Bytes data;
  std::size_t end;  // the offset behind its data in the archive
};

// Three members (stored, method 10, method 11) with an archive remark and a member remark; no
// header byte but the marker is 0x1A, so no cut header can pass for one.
struct CutArchive {
  CutArchive() {
    const Bytes text = bytes_of(
        "Text for the method 10 member: runs of letters aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa and "
        "some repeats of repeats of repeats of repeats.");
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1 + i % 7, static_cast<std::uint8_t>(i));
    const Bytes m10 = method10_encode(text);
    const Bytes m11 = method11_encode(runs);
    archive.stored("STORED.TXT", bytes_of("stored member data"));
    members.push_back({"STORED.TXT", bytes_of("stored member data"), archive.size()});
    archive.member(packed_header("M10.TXT", METHOD_10, m10, static_cast<std::uint32_t>(text.size()),
                                 crc_of(text)),
                   m10);
    members.push_back({"M10.TXT", text, archive.size()});
    archive.member(packed_header("M11.BIN", METHOD_11, m11, static_cast<std::uint32_t>(runs.size()),
                                 crc_of(runs)),
                   m11);
    members.push_back({"M11.BIN", runs, archive.size()});
    archive.end_marker();
    archive.record(RECORD_REMARK, 0, "archive remark");
    archive.record(RECORD_REMARK, 2, "member remark");
    archive.final_record();
    bytes = archive.bytes();
  }
  Bytes cut(std::size_t at) const {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(at));
  }
  ArchiveBuilder archive;
  Bytes bytes;
  std::vector<CutMember> members;
};

TEST(HostileArchive, CutAtEveryByte) {
  const CutArchive a;
  std::size_t header_start = 0;
  for (const CutMember& m : a.members) {
    for (std::size_t i = header_start + 1; i < header_start + sizeof(MemberHeader); ++i) {
      ASSERT_NE(a.bytes[i], MEMBER_MARKER) << m.name;
    }
    header_start = m.end;
  }

  for (std::size_t cut = 0; cut <= a.bytes.size(); ++cut) {
    HostileRun run(a.cut(cut), {"/N"});
    const int exit_code = run.run();
    Tree expected;
    std::size_t started = 0;  // members whose header is whole
    std::size_t start = 0;
    for (const CutMember& m : a.members) {
      if (m.end <= cut) expected[m.name] = m.data;
      if (start + sizeof(MemberHeader) <= cut) ++started;
      start = m.end;
    }
    // A member cut inside its data fails its CRC, unless the part cut off held nothing but its
    // end (then it is whole as well); one cut inside its header is not found. Cut before the end
    // of the end marker, the member list ends at a header that cannot be read: members lost.
    const int lost = cut < a.members.back().end + 2 ? 4 : 0;
    if (started > expected.size()) {
      const CutMember& m = a.members[started - 1];
      const bool recovered = run.target().contains(m.name);
      if (recovered) expected[m.name] = m.data;
      EXPECT_EQ(exit_code, recovered ? lost : 1) << cut;
    } else {
      EXPECT_EQ(exit_code, lost) << cut;
    }
    EXPECT_EQ(run.target(), expected) << cut;
    EXPECT_EQ(run.outside_target(), Names{}) << cut;
    EXPECT_EQ(count_of(run.console(), "Expanding "), started) << cut;
    EXPECT_EQ(count_of(run.console(), "Finished. "), expected.size()) << cut;
    EXPECT_TRUE(run.console().empty() || run.console().ends_with("\r\n")) << cut;
  }
}

// A few of the cuts as processes, with the exact console.
TEST(HostileArchive, CutArchivesAsProcesses) {
  const CutArchive a;
  const std::size_t m11_start = a.members[1].end;
  const std::size_t end_marker = a.members[2].end;
  const std::size_t remark_at = end_marker + 2 + sizeof(ExtRecordHeader);
  const std::string stored = finished_line(TARGET + "\\STORED.TXT");
  const struct {
    std::size_t cut;
    std::string out;
    int exit_code;
  } cases[] = {
      // Inside the method 11 member's code table: nothing decoded, a CRC mismatch; the header
      // behind it lies past the end of the file. The record reader meets the cut tail: no records.
      {m11_start + sizeof(MemberHeader) + 5,
       stored + finished_line(TARGET + "\\M10.TXT") + "Expanding " + TARGET + "\\M11.BIN" +
           bar_start() + "CRC mismatch, file damaged.\r\n" + WARNING,
       1},
      // Inside the end marker.
      {end_marker + 1,
       stored + finished_line(TARGET + "\\M10.TXT") + finished_line(TARGET + "\\M11.BIN") + WARNING,
       4},
      // Inside the archive remark: the part there is, then the members.
      {remark_at + 7,
       "archive\r\n" + stored + finished_line(TARGET + "\\M10.TXT") +
           finished_line(TARGET + "\\M11.BIN"),
       0},
      // Inside the member remark's text.
      {a.bytes.size() - 2 - 6,
       "archive remark\r\n" + stored + "member \r\n" + finished_line(TARGET + "\\M10.TXT") +
           finished_line(TARGET + "\\M11.BIN"),
       0},
  };
  for (const auto& c : cases) {
    Deliverable d;
    const ProcessResult r = d.run(a.cut(c.cut), {"/N", TARGET});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.cut;
    EXPECT_EQ(r.out, c.out) << c.cut;
    EXPECT_EQ(outside_target(d), Names{}) << c.cut;
  }
}

}  // namespace
