// The Linux DOS services: paths, error codes, files, search, dates, memory, PSP and environment.
#include "platform/linux/host_dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/memory_plan.h"
#include "tests/support/temp_dir.h"

namespace {

using dos::HostDos;

// Reads the whole file byte for byte. A file that cannot be opened also gives an empty string, so
// a comparison with text proves existence as well.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// gtest builds a new fixture for each test, so open handles, the DTA and the target directory set
// in one test do not reach the next.
struct HostDosTest : ::testing::Test {
  HostDos host{0, nullptr, "/bin/true"};
  TempDir dir;
  // Gives a host path with forward slashes. The name does not get in the way of dos::OK and the
  // like, because a name before :: is looked up as a namespace or type, not as a function.
  std::string dos(const std::string& name) const { return dir / name; }
};

TEST_F(HostDosTest, CreateWriteReadSeekDelete) {
  dos::Handle h = 0;
  ASSERT_EQ(host.create_file(dos("A.TXT").c_str(), 0, h), dos::OK);
  std::uint16_t done = 0;
  ASSERT_EQ(host.write_file(h, "hello world", 11, done), dos::OK);
  EXPECT_EQ(done, 11);
  ASSERT_EQ(host.close_file(h), dos::OK);
  EXPECT_EQ(slurp(dir / "A.TXT"), "hello world");

  ASSERT_EQ(host.open_file(dos("A.TXT").c_str(), 0, h), dos::OK);
  std::uint32_t position = 0;
  ASSERT_EQ(host.seek(h, dos::SeekOrigin::START, 6, position), dos::OK);
  EXPECT_EQ(position, 6u);
  // Zeroed because read_file delivers bare bytes: the five read below need a terminator behind
  // them for EXPECT_STREQ.
  char buffer[16] = {};
  ASSERT_EQ(host.read_file(h, buffer, sizeof buffer, done), dos::OK);
  EXPECT_EQ(done, 5);  // short only at the end of the file
  EXPECT_STREQ(buffer, "world");
  // A move by 0 from the current position changes nothing and reports where the handle stands: 6
  // from the seek plus 5 bytes read.
  ASSERT_EQ(host.seek(h, dos::SeekOrigin::CURRENT, 0, position), dos::OK);
  EXPECT_EQ(position, 11u);
  // From the start the offset counts as unsigned: this is 4294967040, not -256, and it is accepted
  // although the file has 11 bytes.
  ASSERT_EQ(host.seek(h, dos::SeekOrigin::START, 0xFFFFFF00u, position), dos::OK);
  EXPECT_EQ(position, 0xFFFFFF00u);  // far behind the end: reads deliver nothing
  ASSERT_EQ(host.read_file(h, buffer, 4, done), dos::OK);
  EXPECT_EQ(done, 0);
  host.close_file(h);

  EXPECT_EQ(host.delete_file(dos("A.TXT").c_str()), dos::OK);
  EXPECT_FALSE(std::filesystem::exists(dir / "A.TXT"));
}

TEST_F(HostDosTest, PositionsFollowReadsAndSeeksOnEachHandle) {
  // Two handles on one file, each with its own position (kept without system calls); what seek
  // reports is where the next read starts.
  std::string content(3000, '\0');
  // The pattern repeats only after 251 bytes, so a read that starts a few bytes off gives a
  // different value.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  std::ofstream(dir / "P.BIN", std::ios::binary) << content;
  dos::Handle a = 0;
  dos::Handle b = 0;
  ASSERT_EQ(host.open_file(dos("P.BIN").c_str(), 0, a), dos::OK);
  ASSERT_EQ(host.open_file(dos("P.BIN").c_str(), 0, b), dos::OK);
  char buffer[1000];
  std::uint16_t done = 0;
  std::uint32_t position = 0;
  // Checks a handle without disturbing it: asks for the position, reads one byte there, compares
  // it with the content and steps back over it. At the end of the file nothing is read, so there
  // is no step back. A failed ASSERT leaves only this lambda, not the test.
  const auto expect_at = [&](dos::Handle h, std::uint32_t want) {
    ASSERT_EQ(host.seek(h, dos::SeekOrigin::CURRENT, 0, position), dos::OK);
    EXPECT_EQ(position, want);
    char next = 0;
    ASSERT_EQ(host.read_file(h, &next, 1, done), dos::OK);
    EXPECT_EQ(done, want < content.size() ? 1 : 0);
    if (done == 1) {
      EXPECT_EQ(next, content[want]);
      ASSERT_EQ(host.seek(h, dos::SeekOrigin::CURRENT, 0xFFFFFFFFu, position), dos::OK);  // -1
    }
  };
  // Moves a alone; b must still stand at 0 afterwards, though both handles are open on the same
  // file.
  ASSERT_EQ(host.read_file(a, buffer, 700, done), dos::OK);
  expect_at(a, 700);
  expect_at(b, 0);
  ASSERT_EQ(host.seek(b, dos::SeekOrigin::START, 2500, position), dos::OK);
  // Asks for more than is left: from 2500 only 3000 - 2500 = 500 bytes come, and the handle then
  // stands at the end.
  ASSERT_EQ(host.read_file(b, buffer, 1000, done), dos::OK);
  EXPECT_EQ(done, 500);
  expect_at(b, 3000);
  ASSERT_EQ(host.seek(a, dos::SeekOrigin::START, 700, position), dos::OK);  // where it stands
  expect_at(a, 700);
  // From the current position the offset is signed: 0xFFFFFF9C is -100, so 700 becomes 600.
  ASSERT_EQ(host.seek(a, dos::SeekOrigin::CURRENT, 0xFFFFFF9Cu, position), dos::OK);  // -100
  expect_at(a, 600);
  ASSERT_EQ(host.seek(a, dos::SeekOrigin::END, 0xFFFFFFFFu, position), dos::OK);  // -1
  expect_at(a, 2999);
  // 0xFFFFF000 is -4096, and 2999 - 4096 would lie before the start of the file.
  EXPECT_NE(host.seek(a, dos::SeekOrigin::CURRENT, 0xFFFFF000u, position), dos::OK);
  expect_at(a, 2999);  // a seek before the start leaves the file where it was
  host.close_file(a);
  host.close_file(b);
}

// The own file is read ahead in pieces: reads of any size on either handle, wherever its seeks
// lead, give the file's bytes, across the pieces' edges and up to the file's end.
TEST_F(HostDosTest, TheOwnFileReadAheadGivesTheFilesBytes) {
  std::string content(100000, '\0');
  // 7 and 253 share no factor, so the bytes repeat only every 253. As 253 is odd, data misplaced
  // by a power of two does not match by accident.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 253);
  std::ofstream(dir / "OWN.EXE", std::ios::binary) << content;
  const std::string own = dos("OWN.EXE");
  // The third argument names the program's own file. The fixture's host was built for /bin/true,
  // so this test needs a host of its own, which then opens the very path it was given.
  HostDos self(0, nullptr, own.c_str());
  dos::Handle handles[2] = {};
  ASSERT_EQ(self.open_file(own.c_str(), 0, handles[0]), dos::OK);
  ASSERT_EQ(self.open_file(own.c_str(), 0, handles[1]), dos::OK);
  // Usable as a marker because no step seeks to 0xFFFFFFFF.
  constexpr std::uint32_t HERE = ~0u;  // no seek: on from where the handle stands
  struct Step {
    int handle;
    std::uint32_t seek_to;
    std::uint16_t count;
  };
  // Small and large reads alternate between the handles. Handle 0 goes 0, 29, 1466, 41466 while
  // handle 1 reads the last 10 bytes in between; 32760 plus 16 crosses 32768, and 65530 plus 20000
  // crosses 65536. Handle 1 reads 65000 bytes from 10 and then gets the remaining 34990 of the
  // 65000 it asks for next. After the byte at 99999 its next read gives 0.
  const Step steps[] = {
      {0, 0, 29},   {0, HERE, 1437},   {1, 99990, 29},   {0, HERE, 40000}, {0, 32760, 16},
      {0, HERE, 8}, {1, 10, 65000},    {1, HERE, 65000}, {0, 500, 1},      {1, 99999, 1},
      {1, HERE, 1}, {0, 65530, 20000}, {0, HERE, 32768}, {1, 40, 20},      {0, 300, 8},
  };
  // The largest count that the 16-bit argument of read_file can hold.
  std::vector<char> buffer(65535);
  // The expected position of each handle, kept apart from the host: a seek sets it and a read
  // advances it by the bytes delivered.
  std::uint64_t positions[2] = {0, 0};
  for (const Step& step : steps) {
    const dos::Handle h = handles[step.handle];
    std::uint64_t& at = positions[step.handle];
    SCOPED_TRACE("handle " + std::to_string(step.handle) + " at " + std::to_string(at) +
                 ", count " + std::to_string(step.count));
    std::uint32_t position = 0;
    if (step.seek_to != HERE) {
      ASSERT_EQ(self.seek(h, dos::SeekOrigin::START, step.seek_to, position), dos::OK);
      at = step.seek_to;
    }
    std::uint16_t done = 0;
    ASSERT_EQ(self.read_file(h, buffer.data(), step.count, done), dos::OK);
    // Compared before subtracting, since the subtraction is unsigned and would wrap for a position
    // past the end.
    const std::size_t left = at < content.size() ? content.size() - at : 0;
    // An ASSERT, because the comparison below takes done bytes from the buffer, and a wrong count
    // would also put the later steps out of place.
    ASSERT_EQ(done, std::min<std::size_t>(step.count, left));
    EXPECT_EQ(std::string(buffer.data(), done), content.substr(at, done));
    at += done;
  }
  self.close_file(handles[0]);
  self.close_file(handles[1]);
}

// A created file is written beside its target and takes the target's place only when it is
// closed; discarded, it leaves the target as it was.
TEST_F(HostDosTest, CreatedFilesReplaceTheTargetOnlyWhenClosed) {
  std::ofstream(dir / "A.TXT") << "old";
  // Lists the directory by name. The iterator promises no order, so the names are sorted before
  // they are compared.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(e.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  dos::Handle h = 0;
  std::uint16_t done = 0;
  ASSERT_EQ(host.create_file(dos("A.TXT").c_str(), 0, h), dos::OK);
  ASSERT_EQ(host.write_file(h, "new", 3, done), dos::OK);
  // Looked at while the handle is still open: the three bytes are written, but the name still
  // leads to the old content.
  EXPECT_EQ(slurp(dir / "A.TXT"), "old");
  // The replacement is an unnamed file until it takes the target's place.
  EXPECT_EQ(names(), std::vector<std::string>{"A.TXT"});
  ASSERT_EQ(host.close_file(h), dos::OK);
  EXPECT_EQ(slurp(dir / "A.TXT"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"A.TXT"});

  ASSERT_EQ(host.create_file(dos("A.TXT").c_str(), 0, h), dos::OK);
  ASSERT_EQ(host.write_file(h, "damaged", 7, done), dos::OK);
  // Takes the place of close_file for this handle. The content stays "new" from the round before,
  // and for B.TXT below, which had no earlier file, no name appears at all.
  ASSERT_EQ(host.discard_file(h, dos("A.TXT").c_str()), dos::OK);
  EXPECT_EQ(slurp(dir / "A.TXT"), "new");
  ASSERT_EQ(host.create_file(dos("B.TXT").c_str(), 0, h), dos::OK);
  ASSERT_EQ(host.discard_file(h, dos("B.TXT").c_str()), dos::OK);
  EXPECT_EQ(names(), std::vector<std::string>{"A.TXT"});

  // A file that cannot take its place (a directory came there meanwhile) fails its close and leaves
  // nothing of itself behind.
  ASSERT_EQ(host.create_file(dos("C.TXT").c_str(), 0, h), dos::OK);
  // Made while the handle is open, so that create_file succeeds and the clash first shows at the
  // close. The directory D inside shows afterwards that C.TXT was left with its contents.
  std::filesystem::create_directory(dir / "C.TXT");
  std::filesystem::create_directory(dir / "C.TXT/D");
  EXPECT_NE(host.close_file(h), dos::OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "C.TXT/D"));
}

TEST_F(HostDosTest, BackslashSeparatesAndCodePage437NamesBecomeUtf8) {
  std::filesystem::create_directory(dir / "SUB");
  dos::Handle h = 0;
  // The path mixes both separators: the temporary directory comes with '/', the rest with '\'.
  const std::string path = dir.path() +
                           "\\SUB\\M\x81"
                           "LLER.TXT";  // 0x81 is u-umlaut
  ASSERT_EQ(host.create_file(path.c_str(), 0, h), dos::OK);
  host.close_file(h);
  // One byte of code page 437 becomes two in UTF-8: 0x81 is stored as C3 BC, and the backslashes
  // have become directories.
  EXPECT_TRUE(std::filesystem::exists(dir / "SUB/M\xC3\xBCLLER.TXT"));
}

TEST_F(HostDosTest, ErrorCodesAreThoseDosGives) {
  dos::Handle h = 0;
  std::filesystem::create_directory(dir / "D");
  // The calls run while the array is being filled, from top to bottom; the loop below only
  // compares the codes. The directory D must therefore exist before the array.
  struct Case {
    const char* what;
    std::uint16_t got;
    std::uint16_t want;
  } cases[] = {
      {"open missing file", host.open_file(dos("NONE").c_str(), 0, h), dos::FILE_NOT_FOUND},
      {"open in missing dir", host.open_file(dos("NO/NONE").c_str(), 0, h), dos::PATH_NOT_FOUND},
      {"create in missing dir", host.create_file(dos("NO/A").c_str(), 0, h), dos::PATH_NOT_FOUND},
      {"create over directory", host.create_file(dos("D").c_str(), 0, h), dos::ACCESS_DENIED},
      {"open directory", host.open_file(dos("D").c_str(), 0, h), dos::ACCESS_DENIED},
      {"drive prefix", host.open_file("C:\\X.TXT", 0, h), dos::INVALID_DRIVE},
      {"bare drive", host.create_file("C:X.TXT", 0, h), dos::INVALID_DRIVE},
      {"make existing dir", host.make_directory(dos("D").c_str()), dos::ACCESS_DENIED},
      {"make dir in missing", host.make_directory(dos("NO/E").c_str()), dos::PATH_NOT_FOUND},
      {"delete missing", host.delete_file(dos("NONE").c_str()), dos::FILE_NOT_FOUND},
      {"close bad handle", host.close_file(0xFFF0), dos::INVALID_HANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(HostDosTest, CreateNeverFollowsASymbolicLink) {
  // TARGET does not exist, so the link dangles. An open that followed it would create TARGET,
  // which the last check would notice.
  std::filesystem::create_symlink(dir / "TARGET", dir / "LINK");
  dos::Handle h = 0;
  EXPECT_EQ(host.create_file(dos("LINK").c_str(), 0, h), dos::ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(dir / "TARGET"));
}

// Below the target directory no service passes through a symbolic link, wherever it leads: what
// lies behind it is neither found, made, created nor removed. The target itself may be reached
// through one.
TEST_F(HostDosTest, ServicesBelowTheTargetNeverPassThroughALink) {
  namespace fs = std::filesystem;
  // REAL/T is the target directory, VIA is a link to REAL, and SUB inside the target is a link to
  // OUTSIDE. A path through VIA/T thus has one link above the target, which is allowed, and
  // through SUB one below it, which is not.
  fs::create_directories(dir / "REAL/T");
  fs::create_directory(dir / "OUTSIDE");
  std::ofstream(dir / "OUTSIDE/A.TXT") << "outside";
  fs::create_directory_symlink(dir / "OUTSIDE", dir / "REAL/T/SUB");
  fs::create_directory_symlink(dir / "REAL", dir / "VIA");
  host.set_target_directory((dir / "VIA/T/").c_str());
  std::uint8_t dta[dos::DTA_SIZE] = {};
  host.set_dta(dta);
  dos::Handle h = 0;
  // The file is there behind the link, yet the search reports a missing path, whereas the services
  // that change something report denied access.
  EXPECT_EQ(host.find_first(dos("VIA/T/SUB/A.TXT").c_str(), 7), dos::PATH_NOT_FOUND);
  EXPECT_EQ(host.make_directory(dos("VIA/T/SUB/NEW").c_str()), dos::ACCESS_DENIED);
  EXPECT_EQ(host.create_file(dos("VIA/T/SUB/B.TXT").c_str(), 0, h), dos::ACCESS_DENIED);
  EXPECT_EQ(host.delete_file(dos("VIA/T/SUB/A.TXT").c_str()), dos::ACCESS_DENIED);
  // No link lies below the target here; the path leaves it by "..". From T it climbs to REAL and
  // then to the temporary directory, where OUTSIDE exists, so a plain open would create C.TXT.
  EXPECT_EQ(host.create_file(dos("VIA/T/../../OUTSIDE/C.TXT").c_str(), 0, h), dos::ACCESS_DENIED);
  // Comparing the whole listing shows both that nothing was added and that A.TXT was not deleted.
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(dir / "OUTSIDE")) {
    outside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"A.TXT"});

  // The counterpart: in a real directory below the target the same services work, and the result
  // appears under REAL.
  ASSERT_EQ(host.make_directory(dos("VIA/T/NEW").c_str()), dos::OK);
  ASSERT_EQ(host.create_file(dos("VIA/T/NEW/B.TXT").c_str(), 0, h), dos::OK);
  ASSERT_EQ(host.close_file(h), dos::OK);
  EXPECT_TRUE(fs::is_regular_file(dir / "REAL/T/NEW/B.TXT"));
}

TEST_F(HostDosTest, FindFirstFindsFilesNotDirectoriesUnderMaskSeven) {
  std::uint8_t dta[dos::DTA_SIZE] = {};
  // find_first returns only a code. Size and name go to this area, at 0x1A and 0x1E, so it is set
  // before the first search.
  host.set_dta(dta);
  std::ofstream(dir / "FILE.TXT") << "12345";
  std::filesystem::create_directory(dir / "DIR");

  EXPECT_EQ(host.find_first(dos("FILE.TXT").c_str(), 7), dos::OK);
  // Looks at the low byte of the size only, which is enough for five bytes.
  EXPECT_EQ(dta[0x1A], 5);  // size
  EXPECT_STREQ(reinterpret_cast<char*>(dta + 0x1E), "FILE.TXT");
  EXPECT_NE(host.find_first(dos("DIR").c_str(), 7), dos::OK);
  // 0x17 is 7 plus 0x10, the directory attribute. Mask 7 covers read-only, hidden and system
  // files, so it does not admit DIR.
  EXPECT_EQ(host.find_first(dos("DIR").c_str(), 0x17), dos::OK);
  EXPECT_EQ(host.find_first(dos("NONE").c_str(), 7), dos::FILE_NOT_FOUND);
  EXPECT_EQ(host.find_first(dos("NO/NONE").c_str(), 7), dos::PATH_NOT_FOUND);
  EXPECT_EQ(host.find_first(dos("F?LE.*").c_str(), 7), dos::OK);
  EXPECT_EQ(host.find_first(dos("*.DOC").c_str(), 7), dos::FILE_NOT_FOUND);
  EXPECT_EQ(host.get_dta(), dta);
}

TEST_F(HostDosTest, DateAndTimeBecomeTheLocalModificationTime) {
  dos::Handle h = 0;
  ASSERT_EQ(host.create_file(dos("T").c_str(), 0, h), dos::OK);
  // 2021-07-14 13:45:58
  const std::uint16_t date = ((2021 - 1980) << 9) | (7 << 5) | 14;
  // DOS packs the hour from bit 11, the minute from bit 5 and the seconds in steps of two: 58
  // seconds become 29, and the word is 26624 + 1440 + 29 = 28093.
  const std::uint16_t time = (13 << 11) | (45 << 5) | 29;
  ASSERT_EQ(host.set_file_date_time(h, date, time), dos::OK);
  // Each value fits its bit field but is no real date or time. Year 41 is 2021 (1980 + 41), which
  // has no 29 February.
  struct {
    std::uint16_t date, time;
  } invalid[] = {
      {(41 << 9) | (0 << 5) | 1, 0},   // month 0
      {(41 << 9) | (13 << 5) | 1, 0},  // month 13
      {(41 << 9) | (2 << 5) | 29, 0},  // 29 February 2021
      {(41 << 9) | (4 << 5) | 31, 0},  // 31 April
      {(41 << 9) | (1 << 5) | 0, 0},   // day 0
      {date, 24 << 11},                // hour 24
      {date, 60 << 5},                 // minute 60
      {date, 30},                      // 60 seconds
  };
  for (const auto& d : invalid) EXPECT_NE(host.set_file_date_time(h, d.date, d.time), dos::OK);
  EXPECT_NE(host.set_file_date_time(h, date, 30), dos::OK);  // the same refusal twice
  host.close_file(h);
  // The same date and time again, on another file, after the refusals.
  ASSERT_EQ(host.create_file(dos("U").c_str(), 0, h), dos::OK);
  ASSERT_EQ(host.set_file_date_time(h, date, time), dos::OK);
  host.close_file(h);

  // Both files must carry the same second. T had the refused calls after its valid one, so its
  // time also shows that a refusal changes nothing.
  struct stat st;
  ASSERT_EQ(::stat((dir / "U").c_str(), &st), 0);
  const std::time_t second = st.st_mtime;
  ASSERT_EQ(::stat((dir / "T").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, second);
  std::tm tm{};
  // DOS times carry no zone, so the file's time is taken apart as local time. tm_year counts from
  // 1900 and tm_mon from 0: 121 is 2021, 6 is July.
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year, 121);
  EXPECT_EQ(tm.tm_mon, 6);
  EXPECT_EQ(tm.tm_mday, 14);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 45);
  EXPECT_EQ(tm.tm_sec, 58);
}

// Year 44 is 2024, a leap year, so the date refused for 2021 above must pass here.
TEST_F(HostDosTest, LeapDayIsAccepted) {
  dos::Handle h = 0;
  ASSERT_EQ(host.create_file(dos("L").c_str(), 0, h), dos::OK);
  EXPECT_EQ(host.set_file_date_time(h, (44 << 9) | (2 << 5) | 29, 0), dos::OK);  // 2024-02-29
  host.close_file(h);
}

TEST(HostDosMemory, ModelsConventionalMemory) {
  HostDos host(0, nullptr, "/bin/true");
  // Counted in paragraphs of 16 bytes: 10000 of them are 160000 bytes.
  host.set_conventional_memory(10000);
  std::uint8_t* block = nullptr;
  std::uint16_t largest = 0;
  // The program owns everything until it shrinks its block.
  EXPECT_EQ(host.allocate(1, block, largest), dos::INSUFFICIENT_MEMORY);
  EXPECT_EQ(largest, 0);
  ASSERT_EQ(host.resize_program_block(PROGRAM_BLOCK_PARAGRAPHS), dos::OK);
  // 0xFFFF paragraphs are more than the 10000 there are, so the request fails and reports the
  // largest free block, the usual DOS way to ask for it.
  EXPECT_EQ(host.allocate(0xFFFF, block, largest), dos::INSUFFICIENT_MEMORY);
  EXPECT_EQ(largest, 10000 - PROGRAM_BLOCK_PARAGRAPHS);
  ASSERT_EQ(host.allocate(WORK_AREA_PARAGRAPHS, block, largest), dos::OK);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAA, WORK_AREA_PARAGRAPHS * 16);  // the whole block is usable
  EXPECT_EQ(host.allocate(0xFFFF, block, largest), dos::INSUFFICIENT_MEMORY);
  // The difference is exact: no paragraph is taken off for a block header.
  EXPECT_EQ(largest, 10000 - PROGRAM_BLOCK_PARAGRAPHS - WORK_AREA_PARAGRAPHS);
}

TEST(HostDosMemory, DefaultGivesBothBuffersTheirLargestSize) {
  HostDos host(0, nullptr, "/bin/true");
  host.resize_program_block(PROGRAM_BLOCK_PARAGRAPHS);
  std::uint8_t* block = nullptr;
  std::uint16_t largest = 0;
  ASSERT_EQ(host.allocate(WORK_AREA_PARAGRAPHS, block, largest), dos::OK);
  // The code is ignored, as the call is made only for the size it reports in largest.
  host.allocate(0xFFFF, block, largest);
  // The input buffer's share reaches the largest buffer.
  EXPECT_GE(largest / 2, BUFFER_RESERVE_PARAGRAPHS + LARGEST_BUFFER_PARAGRAPHS);
}

TEST(HostDosStart, CommandTailJoinsArgumentsAsDosHandsThem) {
  // The words start with the first argument; unlike in argv, there is no program name in front.
  const char* args[] = {"/W", "target\\dir"};
  HostDos host(2, args, "/bin/true");
  const std::uint8_t* psp = host.get_psp();
  // The byte at 0x80 holds the length of the tail, which is not zero-terminated, so the string is
  // built from pointer and length.
  const std::string tail(reinterpret_cast<const char*>(psp + dos::PSP_TAIL), psp[0x80]);
  EXPECT_EQ(tail, " /W target\\dir");
  // The carriage return follows the text and is not counted in the length.
  EXPECT_EQ(psp[dos::PSP_TAIL + tail.size()], '\r');

  // A command line the tail cannot carry (the entry point refuses it) gives an empty tail.
  const std::string long_word(300, 'x');
  const char* long_args[] = {long_word.c_str()};
  HostDos refused(1, long_args, "/bin/true");
  EXPECT_EQ(refused.get_psp()[0x80], 0);
  EXPECT_EQ(refused.get_psp()[dos::PSP_TAIL], '\r');

  const char* no_args[] = {nullptr};
  HostDos empty(0, no_args, "/bin/true");
  EXPECT_EQ(empty.get_psp()[0x80], 0);
  EXPECT_EQ(empty.get_psp()[dos::PSP_TAIL], '\r');
}

TEST(HostDosStart, EnvironmentEndsWithCountAndProgramPath) {
  HostDos host(0, nullptr, "/some/where/PROG.EXE");
  // The environment is a row of zero-terminated strings closed by an empty one. The loop stops on
  // that empty string's zero, and the step after it leads to the count.
  const std::uint8_t* env = host.get_environment();
  while (*env != 0) env += std::strlen(reinterpret_cast<const char*>(env)) + 1;
  ++env;
  // The count is a little-endian word, put together from two bytes; the program path starts right
  // behind it.
  EXPECT_EQ(env[0] | (env[1] << 8), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(env + 2), "/some/where/PROG.EXE");
  EXPECT_EQ(host.get_version().major, 5);
}

}  // namespace

namespace {

// Runs body in a child process whose standard input reads `input` and whose standard output is
// collected; returns the exit code and the output.
template <typename Body>
std::pair<int, std::string> in_child(const std::string& input, Body body) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  // The child takes the pipes as its standard input and output and closes the far ends. If it kept
  // the writing end of its own input, it would never see the end of that input.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    body();
    // Reached only if body returns instead of terminating. _Exit keeps the child from running on
    // into the parent's tests, and 99 tells this case from the expected code.
    std::_Exit(99);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The input is written whole before any output is read, so it must be short enough for the pipe
  // to hold.
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  std::string output;
  char buffer[4096];
  // Reads until the child's end of the pipe is closed, and before waiting for the child: waiting
  // first could hang on a child blocked by a full pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, which no exit code equals.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(HostDosConsole, PipedOutputIsTheExactDosStreamAndEndOfInputIsCtrlZ) {
  const auto [code, output] = in_child("xy", [] {
    HostDos host(0, nullptr, "/bin/true");
    for (const unsigned char c : {0x20, 0xB0, 0xB0, 0x08, 0x08, 0xDB, 0x0D, 0x0A, 0x00, 0x1B}) {
      host.write_char(c);
    }
    // Elements in braces are evaluated from left to right, so the keys come in input order. The
    // input has two characters; the third and fourth read meet its end.
    const std::uint8_t keys[] = {host.read_key_with_echo(), host.read_key_with_echo(),
                                 host.read_key_with_echo(), host.read_key_with_echo()};
    for (const std::uint8_t k : keys) host.write_char(k);
    host.terminate(7);
  });
  EXPECT_EQ(code, 7);
  // The length 10 is needed because the literal contains a zero byte. Then "xy" comes twice, first
  // as the echo and then from the loop, while the two 0x1A appear once: the end of input is not
  // echoed.
  EXPECT_EQ(output, std::string("\x20\xB0\xB0\x08\x08\xDB\r\n\0\x1B", 10) + "xy" + "xy\x1A\x1A");
}

TEST(HostDosConsole, ClosedPipeDoesNotStopTheProgram) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    HostDos host(0, nullptr, "/bin/true");
    // More than the 65536 bytes a Linux pipe holds by default, so the output cannot simply wait in
    // the pipe and writes must meet the closed reading end.
    for (int i = 0; i < 100000; ++i) host.write_char('x');
    host.terminate(5);
  }
  ::close(out[0]);
  ::close(out[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Fails if SIGPIPE, whose default action is to kill the process, ended the child before
  // terminate.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

}  // namespace
