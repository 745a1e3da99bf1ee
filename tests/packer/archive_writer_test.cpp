// The archive writer: the bytes it lays down (headers, end marker, records in entry order, final
// record), the method it chooses, what it refuses, whole-file writes, and archives it writes
// extracted by the real extractor.
#include "packer/archive_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "archive/archive_format.h"
#include "inspect/archive_reader.h"
#include "inspect/member_reader.h"
#include "packer/dos_time.h"
#include "packer/member_crc.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// The stamp is fixed so that tests can check it exactly. DOS times count in steps of two seconds,
// and 58 is even, so it comes back unrounded from a header or an extracted file.
NewMember entry(const std::string& name, MethodChoice method = MethodChoice::automatic,
                const std::string& path = "") {
  NewMember s;
  s.name = name;
  s.stored_path = path;
  s.method = method;
  s.date = pack_dos_date(1999, 12, 31);
  s.time = pack_dos_time(23, 59, 58);
  return s;
}

// The same size gives the same bytes on each call, so a test can call this again for its expected
// data instead of keeping a copy. The repeated wording makes the text compressible.
Bytes text_bytes(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "Line " + std::to_string(i % 97) + " of the sample text, with words repeated.\r\n";
  }
  // The loop stops at or past size, so the last line is usually cut short to give the exact
  // length.
  text.resize(size);
  return bytes_of(text);
}

// Copied out rather than cast, since a header may lie at an unaligned offset such as 34. Nothing
// checks the bounds: the caller must pass an offset with a whole header behind it.
MemberHeader header_at(const Bytes& archive, std::size_t at) {
  MemberHeader h;
  std::memcpy(&h, archive.data() + at, sizeof h);
  return h;
}

// As with header_at, the caller answers for the offset; the record's data follows its 8 header
// bytes.
ExtRecordHeader record_at(const Bytes& archive, std::size_t at) {
  ExtRecordHeader r;
  std::memcpy(&r, archive.data() + at, sizeof r);
  return r;
}

// What decode_member gives back for the member at index in archive.
Bytes decoded(const Bytes& archive, std::size_t index) {
  // Offset and sizes come from the inspection reader, not from the writer's own list, so a wrong
  // layout shows up here too.
  const ArchiveContents contents = read_archive(archive);
  const ListedMember& m = contents.members.at(index);
  Bytes out;
  const DecodeResult result =
      decode_member(m.header, {archive.data() + m.data_offset, m.header.packed_size},
                    [&](std::span<const std::uint8_t> piece) {
                      // The decoder hands its output over in pieces, which are joined in the order
                      // they arrive.
                      out.insert(out.end(), piece.begin(), piece.end());
                    });
  // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. After
  // a failure the caller still gets the bytes decoded so far.
  EXPECT_TRUE(result.good);
  return out;
}

}  // namespace

TEST(ArchiveWriter, LaysOutMembersEndMarkerRecordsAndFinalRecord) {
  ArchiveWriter writer;
  // The archive remark has to come before the first member; a later one is refused.
  writer.add_archive_remark("Read me\r\nfirst");
  const Bytes one = bytes_of("hello");
  const Bytes two = text_bytes(3000);
  writer.add(entry("ONE.TXT", MethodChoice::stored), one);
  NewMember second = entry("TWO.TXT", MethodChoice::method11, "DOCS\\OLD\\");
  second.remark = "the second";
  // The tail goes into the fixed 13-byte name field, behind the NUL that ends the name.
  second.name_tail = "XYZ";
  writer.add(second, two);
  const Bytes archive = writer.finish();

  const MemberHeader h1 = header_at(archive, 0);
  EXPECT_EQ(h1.marker, MEMBER_MARKER);
  EXPECT_EQ(h1.method, METHOD_STORED);
  EXPECT_STREQ(h1.name, "ONE.TXT");
  EXPECT_EQ(h1.packed_size, 5u);
  EXPECT_EQ(h1.unpacked_size, 5u);
  EXPECT_EQ(h1.crc, crc_of(one));
  EXPECT_EQ(h1.date, pack_dos_date(1999, 12, 31));
  EXPECT_EQ(h1.time, pack_dos_time(23, 59, 58));
  EXPECT_EQ(std::memcmp(archive.data() + 29, "hello", 5), 0);

  // The first member takes 29 header bytes and 5 data bytes, so the second starts at 34.
  const std::size_t second_at = 29 + 5;
  const MemberHeader h2 = header_at(archive, second_at);
  EXPECT_EQ(h2.method, METHOD_11);
  // Compared over all 13 bytes, as a C string comparison would stop before the tail: 7 name bytes,
  // a NUL, 3 tail bytes and 2 NULs of fill.
  EXPECT_EQ(std::string(h2.name, 13), std::string("TWO.TXT\0XYZ\0\0", 13));
  EXPECT_EQ(h2.unpacked_size, two.size());
  EXPECT_EQ(h2.crc, crc_of(two));

  // The compressed size isn't known beforehand, so it is taken from the header. If it were wrong,
  // the end marker would not be found here.
  std::size_t at = second_at + 29 + h2.packed_size;
  EXPECT_EQ(archive[at], 0x1A);
  EXPECT_EQ(archive[at + 1], 0x00);
  at += 2;
  struct Expected {
    std::uint8_t type;
    std::uint16_t entry;
    std::string data;
  };
  // Entry 0 is the archive itself and members count from 1. By default a member without a
  // directory gets an empty path record too, and a member's path comes before its remark.
  const std::vector<Expected> records = {{RECORD_REMARK, 0, "Read me\r\nfirst"},
                                         {RECORD_STORED_PATH, 1, ""},
                                         {RECORD_STORED_PATH, 2, "DOCS\\OLD\\"},
                                         {RECORD_REMARK, 2, "the second"}};
  for (const Expected& e : records) {
    const ExtRecordHeader r = record_at(archive, at);
    EXPECT_EQ(r.marker, RECORD_MARKER);
    EXPECT_EQ(r.type, e.type);
    EXPECT_EQ(r.entry, e.entry);
    // This must stop the test on a mismatch, since the next lines use the length to slice the data
    // and to step to the next record.
    ASSERT_EQ(r.length, e.data.size());
    EXPECT_EQ(std::string(archive.begin() + at + 8, archive.begin() + at + 8 + r.length), e.data);
    at += 8 + r.length;
  }
  // Exactly two bytes may be left, so nothing can hide between the last record and the final one
  // or after it.
  ASSERT_EQ(archive.size(), at + 2);
  EXPECT_EQ(archive[at], 0xFE);
  EXPECT_EQ(archive[at + 1], 0x00);
  EXPECT_EQ(decoded(archive, 1), two);
}

TEST(ArchiveWriter, EmptyArchiveIsEndMarkerAndFinalRecord) {
  EXPECT_EQ(ArchiveWriter().finish(), (Bytes{0x1A, 0x00, 0xFE, 0x00}));
}

TEST(ArchiveWriter, RecordsOnlyWhereNeededWhenAsked) {
  ArchiveWriter::Options options;
  options.path_record_per_member = false;
  ArchiveWriter writer(options);
  writer.add(entry("A", MethodChoice::stored), bytes_of("a"));
  writer.add(entry("B", MethodChoice::stored, "SUB\\"), bytes_of("b"));
  const Bytes archive = writer.finish();
  // Two members of 29 + 1 bytes and the two-byte end marker put the first record at 62.
  const std::size_t records = 2 * (29 + 1) + 2;
  // One record only: 62 + 8 header bytes + 4 for the path + 2 for the final record = 76. It
  // belongs to B, as A has no directory.
  ASSERT_EQ(archive.size(), records + 8 + 4 + 2);
  EXPECT_EQ(record_at(archive, records).entry, 2);
}

TEST(ArchiveWriter, AutomaticKeepsTheSmallestAndStoredOnTies) {
  struct Case {
    const char* what;
    Bytes data;
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, METHOD_STORED},
      {"one byte", {0x41}, METHOD_STORED},
      {"random", pattern_bytes(20000), METHOD_STORED},
      {"text", text_bytes(50000), 0},  // 10 or 11, whichever is smaller
  };
  for (const Case& c : cases) {
    const PackedData packed = pack_member(c.data, MethodChoice::automatic, 2);
    const std::size_t m10 = pack_member(c.data, MethodChoice::method10, 2).bytes.size();
    const std::size_t m11 = pack_member(c.data, MethodChoice::method11, 2).bytes.size();
    // The raw size is among the bounds, so the automatic choice may never make a member larger
    // than its data.
    EXPECT_LE(packed.bytes.size(), std::min({c.data.size(), m10, m11})) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(packed.method, c.expected) << c.what;
    } else {
      EXPECT_NE(packed.method, METHOD_STORED) << c.what;
    }
  }
}

TEST(ArchiveWriter, EveryMethodDecodesBackThroughTheExtractorsDecoders) {
  const Bytes data = text_bytes(150000);  // several input chunks and many windows
  for (MethodChoice method :
       {MethodChoice::stored, MethodChoice::method10, MethodChoice::method11}) {
    ArchiveWriter writer;
    writer.add(entry("DATA.BIN", method), data);
    EXPECT_EQ(decoded(writer.finish(), 0), data);
  }
}

TEST(ArchiveWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    NewMember member;
  };
  // The explicit length keeps the NUL inside the remark; built from the literal alone, the string
  // would end at "a".
  NewMember nul_remark = entry("A.TXT");
  nul_remark.remark = std::string("a\0b", 3);
  // Twelve characters and their NUL fill the 13-byte name field, which leaves no byte for a tail.
  NewMember long_tail = entry("ABCDEFGH.TXT");
  long_tail.name_tail = "X";
  const std::vector<Case> cases = {
      {"lower case", entry("a.txt")},
      {"long base", entry("ABCDEFGHI.TXT")},
      {"empty name", entry("")},
      {"device", entry("CON")},
      {"path over 79", entry("A.TXT", MethodChoice::automatic, std::string(9 * 9, 'A'))},
      {"path without '\\'", entry("A.TXT", MethodChoice::automatic, "DOCS")},
      {"absolute path", entry("A.TXT", MethodChoice::automatic, "\\DOCS\\")},
      {"climbing path", entry("A.TXT", MethodChoice::automatic, "..\\")},
      {"drive", entry("A.TXT", MethodChoice::automatic, "C:\\")},
      {"slash", entry("A.TXT", MethodChoice::automatic, "A/B\\")},
      {"remark with NUL", nul_remark},
      {"tail without room", long_tail},
  };
  for (const Case& c : cases) {
    ArchiveWriter writer;
    EXPECT_THROW(writer.add(c.member, bytes_of("x")), ArchiveError) << c.what;
    // A refused member must leave no trace in the writer's list.
    EXPECT_TRUE(writer.members().empty()) << c.what;
  }

  ArchiveWriter writer;
  // Duplicates are judged by directory and name together, so the same name is refused in SUB but
  // accepted in the root.
  writer.add(entry("A.TXT", MethodChoice::automatic, "SUB\\"), bytes_of("x"));
  EXPECT_THROW(writer.add(entry("A.TXT", MethodChoice::automatic, "SUB\\"), bytes_of("y")),
               ArchiveError);
  writer.add(entry("A.TXT"), bytes_of("same name, other directory"));
  EXPECT_THROW(writer.add_archive_remark("too late"), ArchiveError);

  // A path of exactly 79 bytes is the longest kept.
  std::string path;
  while (path.size() + 9 <= 79) path += "ABCDEFGH\\";
  // The loop stops at 72 bytes, as another 9 would make 81. Six B's and a backslash in front bring
  // it to 79.
  path = std::string(79 - path.size() - 1, 'B') + "\\" + path;
  ASSERT_EQ(path.size(), 79u);
  EXPECT_NO_THROW(ArchiveWriter().add(entry("A.TXT", MethodChoice::stored, path), bytes_of("x")));
}

TEST(ArchiveWriter, RefusesMembersOverTheLargestSizeAndArchivesOverTheLimit) {
  const Bytes too_big(MAX_UNPACKED_SIZE + 1);
  EXPECT_THROW(ArchiveWriter().add(entry("BIG.DAT", MethodChoice::stored), too_big), ArchiveError);

  ArchiveWriter::Options options;
  // The first member fits even with everything counted: 29 + 50, then 2 + 8 + 2 for the end
  // marker, its empty path record and the final record, 91 in all. A second one goes past 100.
  options.size_limit = 100;
  ArchiveWriter small(options);
  small.add(entry("A", MethodChoice::stored), Bytes(50));
  EXPECT_THROW(small.add(entry("B", MethodChoice::stored), Bytes(50)), ArchiveError);
  EXPECT_EQ(small.members().size(), 1u);
}

TEST(ArchiveWriter, WritesFilesWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "OUT.EXE";
  write_file_atomically(path, bytes_of("first"), 0755);
  write_file_atomically(path, bytes_of("second"), 0755);
  EXPECT_EQ(read_file_bytes(path), bytes_of("second"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);

  // A rename that fails (a directory holds the name) leaves the old entry and no temporary file.
  const std::string blocked = dir / "BLOCKED";
  // A file cannot be renamed over a directory, which makes the last step of the write fail.
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_THROW(write_file_atomically(blocked, bytes_of("x"), 0644), WriteError);
  EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
  EXPECT_THROW(write_file_atomically(dir / "missing/OUT", bytes_of("x"), 0644), WriteError);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // OUT.EXE and BLOCKED. The iterator does not descend, so "inside" is not counted, while a
  // temporary file left behind would be a third entry.
  EXPECT_EQ(entries, 2u);
}

// An archive written by the writer, bound to the image and extracted by the extractor with /P
// gives back the files, their directories and their dates.
TEST(ArchiveWriter, ExtractorExtractsWhatTheWriterWrote) {
  struct File {
    std::string path;
    std::string name;
    MethodChoice method;
    Bytes data;
  };
  const std::vector<File> files = {
      {"", "EMPTY.DAT", MethodChoice::automatic, {}},
      {"", "TEXT.TXT", MethodChoice::method10, text_bytes(70000)},
      {"DOCS\\", "MANUAL.TXT", MethodChoice::method11, text_bytes(20000)},
      {"DOCS\\OLD\\", "RANDOM.BIN", MethodChoice::automatic, pattern_bytes(5000)},
      {"DOCS\\OLD\\", "RUNS.BIN", MethodChoice::automatic, Bytes(3000, 0x90)},
  };
  ArchiveWriter writer;
  for (const File& f : files) writer.add(entry(f.name, f.method, f.path), f.data);

  TempDir dir;
  write_deliverable(dir / "TEST.EXE", writer.finish(), "TEST.EXE");
  // The extractor runs inside the temporary directory, so the stored paths are created below it.
  const ProcessResult run = run_process({dir / "TEST.EXE", "/P"}, "", dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (const File& f : files) {
    std::string host = f.path + f.name;
    // Stored paths use the DOS backslash; the files are looked up on the host with slashes.
    for (char& c : host) c = c == '\\' ? '/' : c;
    EXPECT_EQ(read_file_bytes(dir / host), f.data) << host;
    struct stat st;
    ASSERT_EQ(::stat((dir / host).c_str(), &st), 0);
    EXPECT_EQ(dos_stamp(st.st_mtime).date, pack_dos_date(1999, 12, 31)) << host;
    EXPECT_EQ(dos_stamp(st.st_mtime).time, pack_dos_time(23, 59, 58)) << host;
  }
}

TEST(ArchiveWriter, AddsHostFilesWithTheirModificationTimes) {
  TempDir dir;
  const std::string path = dir / "file.txt";
  write_file_bytes(path, text_bytes(5000));
  struct Case {
    std::time_t mtime;
    bool clamped;
  };
  // The first time lies in 1995, on an odd second that DOS cannot hold exactly, yet this does not
  // count as clamping. The others lie in 1973 and 2128, outside the years 1980 to 2107 of a DOS
  // date.
  for (const Case& c : {Case{800000001, false}, Case{100000000, true}, Case{5000000000, true}}) {
    struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ArchiveWriter writer;
    // Starts as the opposite of the expected value, so the check fails unless add_file sets it in
    // both cases.
    bool clamped = !c.clamped;
    const WrittenMember& m = writer.add_file(entry("FILE.TXT"), path, clamped);
    EXPECT_EQ(clamped, c.clamped) << c.mtime;
    // The file's own time must replace the 1999 stamp that entry() put in.
    const DosStamp expected = dos_stamp(c.mtime);
    EXPECT_EQ(m.date, expected.date) << c.mtime;
    EXPECT_EQ(m.time, expected.time) << c.mtime;
    EXPECT_EQ(m.unpacked_size, 5000u);
    EXPECT_EQ(decoded(writer.finish(), 0), text_bytes(5000));
  }
  bool clamped = false;
  EXPECT_THROW(ArchiveWriter().add_file(entry("NONE.TXT"), dir / "missing", clamped), ReadError);
  // A directory is refused as unreadable, although its path exists and the member name is valid.
  EXPECT_THROW(ArchiveWriter().add_file(entry("DIR"), dir.path(), clamped), ReadError);
}
