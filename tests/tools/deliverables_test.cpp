// The six deliverables of the default build: the member counts and methods of each, one
// stored-path record of length 0 per member and the final record, no remark, the same image under
// six self names; each one extracted by itself gives back the generated files; and a second
// generation makes the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "archive/archive_format.h"
#include "inspect/archive_reader.h"
#include "packer/binder.h"
#include "packer/dos_time.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What each deliverable holds: its members, and how many of them use each method.
struct Made {
  // Names the .EXE file, its self name and its directory under content.
  const char* name;
  std::size_t members;
  std::size_t stored;
  std::size_t method10;
  std::size_t method11;
};

// In each row the three method counts add up to the members: for QAV72TXT 0 + 3 + 10 = 13.
constexpr Made DELIVERABLES[] = {
    {"QAV72EXE", 3, 1, 0, 2},   {"QAV72TXT", 13, 0, 3, 10}, {"QAV72DOC", 14, 0, 0, 14},
    {"QAV72UTL", 30, 0, 9, 21}, {"QAV72CON", 1, 0, 0, 1},   {"QAV7MRK", 3, 0, 0, 3},
};

std::string deliverables_dir() { return test_paths::binary_dir() + "/deliverables"; }
std::string deliverable(const Made& s) { return deliverables_dir() + "/" + s.name + ".EXE"; }

}  // namespace

TEST(Deliverables, ListedCountsAndMethodsAreThoseEachHolds) {
  for (const Made& s : DELIVERABLES) {
    const ProcessResult r = sfxtool({"list", "--json", deliverable(s)});
    ASSERT_EQ(r.exit_code, 0) << s.name << r.err;
    // Without a number the pattern matches once per listed member, whatever its method.
    EXPECT_EQ(occurrences(r.out, "\"method\": "), s.members) << s.name;
    // The comma ends the number, so 2 cannot also match a longer number that begins with 2.
    EXPECT_EQ(occurrences(r.out, "\"method\": 2,"), s.stored) << s.name;
    EXPECT_EQ(occurrences(r.out, "\"method\": 10,"), s.method10) << s.name;
    EXPECT_EQ(occurrences(r.out, "\"method\": 11,"), s.method11) << s.name;
    EXPECT_NE(r.out.find("\"self_name\": \"" + std::string(s.name) + ".EXE\""), std::string::npos);
    EXPECT_NE(r.out.find("\"remarks\": [],\n  \"warnings\": []"), std::string::npos) << s.name;
    EXPECT_NE(r.out.find("\"damaged\": false"), std::string::npos) << s.name;
    EXPECT_NE(r.out.find("\"members\": " + std::to_string(s.members) + ","), std::string::npos);
  }
}

// Checks the bytes of each file from front to back: the image, the start of the archive, the
// members, and the records behind them up to the last byte.
TEST(Deliverables, LayoutRecordsAndImageAreThoseOfTheGenerator) {
  const Bytes image = read_file_bytes(test_paths::extractor());
  // Summed over all deliverables and checked after the loop.
  std::size_t name_fields_with_tails = 0;
  for (const Made& s : DELIVERABLES) {
    const Bytes file = read_file_bytes(deliverable(s));
    const Container c = recognise_container(file);
    ASSERT_EQ(c.kind, ContainerKind::deliverable) << s.name;
    // The archive begins right where the extractor's image ends, with no gap.
    EXPECT_EQ(c.archive_offset, image.size()) << s.name;
    EXPECT_EQ(c.self_name, std::string(s.name) + ".EXE");
    // The same image, but for the binding block.
    const Bytes own_image = image_of(file).bytes;
    // Equal sizes are required first, because the loop below indexes both images with one counter.
    ASSERT_EQ(own_image.size(), image.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < image.size(); ++i) differing += own_image[i] != image[i];
    // An upper bound and not an exact count, as bytes in the binding block may happen to equal
    // those of the plain image.
    EXPECT_LE(differing, 4u + SELF_NAME_SIZE) << s.name;

    // Behind the members: the end marker, then for entries 1..n one stored-path record of
    // length 0, then the final record, and nothing else.
    const ArchiveContents contents = read_archive(file);
    // Has to hold before back() is used; every row has at least one member, so the list is then
    // not empty.
    ASSERT_EQ(contents.members.size(), s.members);
    const ListedMember& last = contents.members.back();
    // The first byte after the last member's packed data.
    std::size_t at = last.data_offset + last.header.packed_size;
    // For the 3 members of QAV72EXE this is 2 + 24 + 2 = 28 bytes behind the data. Stopping here
    // on a mismatch also keeps the reads below inside the file.
    ASSERT_EQ(file.size(), at + 2 + 8 * s.members + 2) << s.name;
    EXPECT_EQ(file[at], 0x1A);
    EXPECT_EQ(file[at + 1], 0x00);
    at += 2;
    // Entries count from 1, and a record of length 0 has nothing after its 8 bytes, so the next
    // one follows directly.
    for (std::size_t k = 1; k <= s.members; ++k, at += 8) {
      // Copied out because a record can start at any offset, where reading it in place could be
      // misaligned.
      ExtRecordHeader r;
      std::memcpy(&r, file.data() + at, sizeof r);
      EXPECT_EQ(r.marker, RECORD_MARKER);
      EXPECT_EQ(r.type, RECORD_STORED_PATH);
      EXPECT_EQ(r.entry, k);
      EXPECT_EQ(r.length, 0u);
    }
    EXPECT_EQ(file[at], 0xFE);
    EXPECT_EQ(file[at + 1], 0x00);

    for (const ListedMember& m : contents.members) {
      EXPECT_EQ(m.stored_path, "");
      const char* nul = static_cast<const char*>(std::memchr(m.header.name, 0, MEMBER_NAME_SIZE));
      ASSERT_NE(nul, nullptr);
      // Adds 1 for a member whose name field has a nonzero byte after the terminating zero. The
      // assertion above makes sure there is such a zero to start from.
      name_fields_with_tails +=
          std::any_of(nul, m.header.name + MEMBER_NAME_SIZE, [](char ch) { return ch != 0; });
      if (m.header.method == METHOD_STORED) {
        // Stored data is not packed, so both sizes must agree.
        EXPECT_EQ(m.header.packed_size, m.header.unpacked_size);
      }
    }
  }
  EXPECT_GE(name_fields_with_tails, 2u);
}

TEST(Deliverables, EachExtractsItsOwnFiles) {
  for (const Made& s : DELIVERABLES) {
    // A new directory for each deliverable, so the names found afterwards come from this run
    // alone.
    TempDir dir;
    // The deliverable is run as a program with no arguments and empty input, and its files land in
    // its working directory.
    const ProcessResult run = run_process({deliverable(s)}, "", dir.path());
    ASSERT_EQ(run.exit_code, 0) << s.name << run.out;
    EXPECT_EQ(occurrences(run.out, "Finished. \r\n"), s.members) << s.name;

    const std::string content = deliverables_dir() + "/content/" + s.name;
    // Sets compare the names without regard to directory order, and a missing file shows as well
    // as an extra one.
    std::set<std::string> expected;
    for (const auto& e : fs::directory_iterator(content)) expected.insert(e.path().filename());
    std::set<std::string> got;
    for (const auto& e : fs::directory_iterator(dir.path())) got.insert(e.path().filename());
    EXPECT_EQ(got, expected) << s.name;
    EXPECT_EQ(expected.size(), s.members);

    const ArchiveContents contents = read_archive(read_file_bytes(deliverable(s)));
    for (const ListedMember& m : contents.members) {
      EXPECT_EQ(read_file_bytes(dir / m.name), read_file_bytes(content + "/" + m.name)) << m.name;
      struct stat st;
      ASSERT_EQ(::stat((dir / m.name).c_str(), &st), 0);
      // The extracted file must carry the date and time from its member header, converted to host
      // time.
      EXPECT_EQ(host_time(m.header.date, m.header.time), st.st_mtime) << m.name;
    }
  }
}

TEST(Deliverables, GenerationIsDeterministic) {
  TempDir dir;
  // Runs the generator again with the same extractor but another output directory, so neither the
  // place nor the moment may influence the bytes.
  const ProcessResult again = run_process(
      {test_paths::binary_dir() + "/bin/make_deliverables", test_paths::extractor(), dir.path()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  for (const Made& s : DELIVERABLES) {
    EXPECT_EQ(read_file_bytes(dir / (std::string(s.name) + ".EXE")),
              read_file_bytes(deliverable(s)))
        << s.name;
  }
}
