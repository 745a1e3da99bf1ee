// Host errors injected below the DOS services, at the system calls of the Linux host layer
// (host/host_faults.h), in real runs over real files: each errno where the host meets it, as
// the user sees it. The archive holds a stored member that replaces an old file and a method 10
// member that is new; each run shows its console, exit code and files, and an old file stays
// byte for byte unless a good member replaced it, with no temporary file left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "host/host_faults.h"
#include "packer/method10_encoder.h"
#include "tests/driver/console_lines.h"
#include "tests/hostile/hostile_run.h"
#include "tests/support/local_time.h"

namespace {

using hostile::HostileRun;
using hostile::Tree;
using Call = host_faults::Call;

const Bytes OLD = bytes_of("the old file, which must survive");

Bytes member_text() {
  Bytes text;
  for (int i = 0; text.size() < 20000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the member\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

const Bytes& archive_bytes() {
  static const Bytes bytes = [] {
    const Bytes text = member_text();
    const Bytes packed = method10_encode(text);
    ArchiveBuilder archive;
    archive.stored("A.TXT", bytes_of("the member's new contents"), dos_date(1991, 3, 4),
                   dos_time(5, 6, 8));
    archive.member(make_header("B.TXT", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                               static_cast<std::uint32_t>(text.size()), crc_of(text),
                               dos_date(1995, 3, 4), dos_time(5, 6, 8)),
                   packed);
    archive.end_marker().final_record();
    return archive.bytes();
  }();
  return bytes;
}

// One fault: calls of a kind whose host path, relative to the run's directory, begins with
// `where` (null: any call of the kind), fail with `error`: `times` of them from the `from`-th
// such call on (counted from 0).
struct Fault {
  Call call;
  const char* where;
  int error;
  unsigned from = 0;
  unsigned times = ~0u;
};

std::function<int(Call, const char*)> current;
int forward(Call call, const char* path) { return current ? current(call, path) : 0; }

struct Outcome {
  int exit_code = -1;
  std::string console;  // the target directory shown as T, the own file as OWN.EXE
  Tree target;
  std::vector<std::string> outside;
  std::time_t b_time = 0;
  unsigned faulted = 0;  // calls the fault failed
};

std::string replaced(std::string text, const std::string& what, const std::string& by) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) {
    text.replace(at, what.size(), by);
  }
  return text;
}

// A run with /W over the archive, on the smallest buffers (each member takes several reads and
// writes), with an old A.TXT in the target directory.
Outcome run_with(const Fault& fault) {
  HostileRun run(archive_bytes(), {"/W"});
  run.dos->set_conventional_memory(SMALLEST_BUFFERS_MEMORY);
  write_file_bytes(run.target_path() + "/A.TXT", OLD);
  const std::string root = run.root.path() + "/";
  unsigned seen = 0;
  Outcome outcome;
  current = [&](Call call, const char* path) {
    if (call != fault.call) return 0;
    if (fault.where != nullptr && !std::string(path).starts_with(root + fault.where)) return 0;
    if (seen++ < fault.from || outcome.faulted == fault.times) return 0;
    ++outcome.faulted;
    return fault.error;
  };
  host_faults::set(forward);
  outcome.exit_code = run.run();
  host_faults::set(nullptr);
  current = nullptr;
  outcome.console =
      replaced(replaced(run.console(), run.own_path(), "OWN.EXE"), run.target_word(), "T");
  outcome.target = run.target();
  outcome.outside = run.outside_target();
  if (outcome.target.contains("B.TXT")) outcome.b_time = run.mtime("B.TXT");
  return outcome;
}

const std::string A_DONE = finished_line("T\\A.TXT");
const std::string B_DONE = finished_line("T\\B.TXT");
// A member's line up to its first cells: none drawn for A, `cells` for B.
const std::string A_CUT = "Expanding T\\A.TXT" + bar_start();
std::string b_cut(int cells) {
  return "Expanding T\\B.TXT" + bar_start() + std::string(cells, '\xDB');
}

enum Files { NONE, A_ONLY, B_ONLY, BOTH };

struct Case {
  const char* what;
  Fault fault;
  std::string console;
  int exit_code;
  Files written;  // the members whose files are in place; an old A.TXT stays otherwise
};

void expect(const Case& c, const Outcome& o) {
  EXPECT_GT(o.faulted, 0u) << c.what << ": the fault was never met";
  EXPECT_EQ(o.console, c.console) << c.what;
  EXPECT_EQ(o.exit_code, c.exit_code) << c.what;
  Tree expected;
  const bool a = c.written == A_ONLY || c.written == BOTH;
  expected["A.TXT"] = a ? bytes_of("the member's new contents") : OLD;
  if (c.written == B_ONLY || c.written == BOTH) expected["B.TXT"] = member_text();
  EXPECT_EQ(o.target, expected) << c.what;  // and nothing else: no temporary file is left
  EXPECT_TRUE(o.outside.empty()) << c.what;
}

const std::string OPEN_A = "Could not open T\\A.TXT\r\n";

// Each errno the host layer maps to a DOS code, where the member's file is created (a missing
// directory is made and the creation tried again first) or the own file opened; read and write
// errors inside a member; memory refused; and the failures of putting a finished file in place.
TEST(HostFaults, EachErrnoAsTheUserSeesIt) {
  const Case cases[] = {
      // Read and write faults (DOS codes 30 and 29): "Disk Error" where the cursor stands, the
      // member's file gone, the run ended after the member at hand (one in the pre-scan still
      // lets the first member through, its records read from where the scan stopped). A read
      // that follows a short one and fails leaves what was read to count.
      {"read in the pre-scan",
       {Call::read, "OWN.EXE", EIO, 0, 1},
       "Disk Error\r\nWarning!  Encountered bad archive header!\r\n" + A_DONE,
       7,
       A_ONLY},
      {"read inside B",
       {Call::read, "OWN.EXE", EIO, 10},
       A_DONE + b_cut(2) + "Disk Error\r\n",
       7,
       A_ONLY},
      {"read behind the archive's end", {Call::read, "OWN.EXE", EIO, 13}, A_DONE + B_DONE, 0, BOTH},
      {"write of A", {Call::write, "A/B/T/", EIO}, A_CUT + "Disk Error\r\n", 7, NONE},
      // Any other write error is a disk error all the same (DOS codes 5, 6 and 31).
      {"write refused", {Call::write, "A/B/T/", EACCES}, A_CUT + "Disk Error\r\n", 7, NONE},
      {"write on a bad handle", {Call::write, "A/B/T/", EBADF}, A_CUT + "Disk Error\r\n", 7, NONE},
      {"write to a gone device", {Call::write, "A/B/T/", ENXIO}, A_CUT + "Disk Error\r\n", 7, NONE},
      {"write inside B",
       {Call::write, "A/B/T/", EIO, 2},
       A_DONE + b_cut(6) + "Disk Error\r\n",
       7,
       A_ONLY},
      // Creation: codes 3 (made again after the directories), 4 and 5 skip the member; others
      // are disk errors.
      {"ENOTDIR", {Call::create_unnamed, "A/B/T/A.TXT", ENOTDIR}, OPEN_A + B_DONE, 4, B_ONLY},
      {"ENAMETOOLONG",
       {Call::create_unnamed, "A/B/T/A.TXT", ENAMETOOLONG},
       OPEN_A + B_DONE,
       4,
       B_ONLY},
      {"EPERM", {Call::create_unnamed, "A/B/T/A.TXT", EPERM}, OPEN_A + B_DONE, 4, B_ONLY},
      {"EBUSY", {Call::create_unnamed, "A/B/T/A.TXT", EBUSY}, OPEN_A + B_DONE, 4, B_ONLY},
      {"EMFILE", {Call::create_unnamed, "A/B/T/A.TXT", EMFILE}, OPEN_A + B_DONE, 4, B_ONLY},
      {"ENFILE", {Call::create_unnamed, "A/B/T/A.TXT", ENFILE}, OPEN_A + B_DONE, 4, B_ONLY},
      {"ENOMEM", {Call::create_unnamed, "A/B/T/A.TXT", ENOMEM}, "Disk Error\r\n", 7, NONE},
      {"EIO", {Call::create_unnamed, "A/B/T/A.TXT", EIO}, "Disk Error\r\n", 7, NONE},
      // The own file: a refusal is "Could not open" and its path, other codes disk errors.
      {"own file EISDIR", {Call::open, "OWN.EXE", EISDIR}, "Could not open OWN.EXE\r\n", 4, NONE},
      {"own file EACCES", {Call::open, "OWN.EXE", EACCES}, "Could not open OWN.EXE\r\n", 4, NONE},
      {"own file EIO", {Call::open, "OWN.EXE", EIO}, "Disk Error\r\n", 7, NONE},
      {"own file, second opening ENOMEM",
       {Call::open, "OWN.EXE", ENOMEM, 1},
       "Disk Error\r\n",
       7,
       NONE},
      // Memory: the work area or a buffer refused.
      {"first block", {Call::map, nullptr, ENOMEM}, "Insufficient Memory\r\n", 2, NONE},
      {"second block", {Call::map, nullptr, ENOMEM, 1}, "Insufficient Memory\r\n", 2, NONE},
      // Putting a finished file in place: a close that fails may have lost data (a disk error);
      // a rename or link refused leaves the member unwritten.
      {"close of A", {Call::close, "A/B/T/A.TXT", EIO}, A_DONE + "Disk Error\r\n", 7, NONE},
      {"rename over A", {Call::rename, "A/B/T/A.TXT", EBUSY}, A_DONE + OPEN_A + B_DONE, 4, B_ONLY},
      {"link of B",
       {Call::link, "A/B/T/B.TXT", EPERM},
       A_DONE + B_DONE + "Could not open T\\B.TXT\r\n",
       4,
       A_ONLY},
      // A kernel that links a descriptor for privileged callers only: through /proc/self/fd.
      {"link of B by its descriptor",
       {Call::link, "A/B/T/B.TXT", ENOENT},
       A_DONE + B_DONE,
       0,
       BOTH},
      {"link of A's temporary name by its descriptor",
       {Call::link, "A/B/T/.A.TXT.sfx-", ENOENT},
       A_DONE + B_DONE,
       0,
       BOTH},
  };
  for (const Case& c : cases) expect(c, run_with(c.fault));

  // A file's time that cannot be set is no failure: the file keeps the time it was written at.
  const Outcome o = run_with({Call::set_times, "A/B/T/", EPERM});
  EXPECT_EQ(o.faulted, 2u);
  EXPECT_EQ(o.console, A_DONE + B_DONE);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.target.at("B.TXT"), member_text());
  EXPECT_GT(o.b_time, local_time(2020, 1, 1, 0, 0, 0));
}

// A file system without unnamed files: every member's file has its temporary name from the start,
// and from then on the process makes no unnamed one (so this test comes last). The failures of
// such a file.
TEST(HostFaults, WithoutUnnamedFiles) {
  const Case cases[] = {
      {"refused", {Call::create_unnamed, "A/B/T/A.TXT", EOPNOTSUPP}, A_DONE + B_DONE, 0, BOTH},
      {"creation", {Call::create_named, "A/B/T/.A.TXT.sfx-", EACCES}, OPEN_A + B_DONE, 4, B_ONLY},
      {"close of B",
       {Call::close, "A/B/T/B.TXT", EIO},
       A_DONE + B_DONE + "Disk Error\r\n",
       7,
       A_ONLY},
      {"move of B",
       {Call::rename, "A/B/T/B.TXT", EBUSY},
       A_DONE + B_DONE + "Could not open T\\B.TXT\r\n",
       4,
       A_ONLY},
  };
  for (const Case& c : cases) expect(c, run_with(c.fault));
}

}  // namespace
