// Faults injected through the platform layer into a run over one archive of four members (stored,
// method 10, method 11 below a stored path, stored) with remarks, on the smallest buffers so that
// members take several reads and writes: a read error at every read in turn, a write error at
// every write, a short write in each member, failing creations, directory creations, closes and
// date calls, and then every DOS call of every kind failing in turn. Each fault is keyed on what
// the call reads, writes or names and where (TestDos::Access), as the clean run made it. Each is
// reported as the failure tables say, with their exit code; a failed member leaves no file; the
// files of members extracted before the fault are untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/method10_encoder.h"
#include "packer/method11_encoder.h"
#include "tests/driver/console_lines.h"
#include "tests/e2e/e2e_run.h"
#include "tests/hostile/hostile_run.h"

namespace {

using hostile::count_of;
using hostile::HostileRun;
using hostile::Tree;
using Call = TestDos::Call;
using Access = TestDos::Access;

struct Member {
  std::string path;  // below the target directory
  Bytes data;
  int year;
};

Bytes sample_text(std::size_t size) {
  static const char words[] = "the quick brown fox jumps over the lazy dog, again and again; ";
  Bytes out;
  for (std::size_t i = 0; out.size() < size; ++i)
    out.push_back(words[(i * 7) % (sizeof words - 1)]);
  return out;
}

struct FaultArchive {
  FaultArchive() {
    Bytes runs;
    for (int i = 0; runs.size() < 3000; ++i) {
      runs.insert(runs.end(), 1 + i % 13, static_cast<std::uint8_t>(i * 37));
    }
    members = {{"A.TXT", pattern_bytes(3000), 1991},
               {"B.DOC", sample_text(6000), 1995},
               {"SUB/NEW/C.BIN", runs, 2001},
               {"D.TXT", bytes_of("the last member"), 2010}};
    const Bytes b = method10_encode(members[1].data);
    const Bytes c = method11_encode(members[2].data);
    ArchiveBuilder archive;
    archive.stored("A.TXT", members[0].data, dos_date(1991, 3, 4), dos_time(5, 6, 8));
    archive.member(header_for("B.DOC", METHOD_10, b, members[1]), b);
    archive.member(header_for("C.BIN", METHOD_11, c, members[2]), c);
    archive.stored("D.TXT", members[3].data, dos_date(2010, 3, 4), dos_time(5, 6, 8));
    archive.end_marker();
    archive.record(RECORD_REMARK, 0, "archive remark");
    archive.record(RECORD_REMARK, 2, "remark of B");
    archive.record(RECORD_STORED_PATH, 3, "SUB\\NEW\\");
    archive.final_record();
    bytes = archive.bytes();
  }
  static MemberHeader header_for(const std::string& name, std::uint8_t method, const Bytes& packed,
                                 const Member& m) {
    return make_header(name, method, static_cast<std::uint32_t>(packed.size()),
                       static_cast<std::uint32_t>(m.data.size()), crc_of(m.data),
                       dos_date(m.year, 3, 4), dos_time(5, 6, 8));
  }

  Bytes bytes;
  std::vector<Member> members;
};

const FaultArchive& fault_archive() {
  static const FaultArchive archive;
  return archive;
}

// One run of the fault archive with /P /N on the smallest buffers.
struct Outcome {
  int exit_code = -1;
  std::string console;
  Tree target;
  std::vector<std::string> outside;
  std::map<std::string, std::time_t> mtimes;
  unsigned counts[TestDos::CALL_KINDS] = {};
  // Every access of the run (paths as normalized() shows them) and the console as it stood then.
  std::vector<Access> accesses;
  std::vector<std::string> console_at;

  // The indices of the accesses of one kind.
  std::vector<std::size_t> of_kind(Call call) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
      if (accesses[i].call == call) found.push_back(i);
    }
    return found;
  }
};

std::string replaced(std::string text, const std::string& what, const std::string& by) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), by);
  }
  return text;
}

// Each run has a directory of its own: consoles and paths are compared with the target shown as T
// and the own file as OWN.EXE.
std::string normalized(const std::string& text, const HostileRun& run) {
  return replaced(replaced(text, run.target_word(), "T"), run.own_path(), "OWN.EXE");
}

Outcome run_faulted(TestDos::Fault fault, std::uint64_t write_capacity = UINT64_MAX) {
  HostileRun run(fault_archive().bytes, {"/P", "/N"});
  run.dos->set_conventional_memory(SMALLEST_BUFFERS_MEMORY);
  run.dos->write_capacity = write_capacity;
  Outcome outcome;
  TestDos* dos = run.dos.get();
  dos->fault = [&](const Access& access) -> std::uint16_t {
    Access seen = access;
    seen.path = normalized(access.path, run);
    outcome.accesses.push_back(seen);
    outcome.console_at.push_back(normalized(dos->console, run));
    return fault ? fault(seen) : 0;
  };
  outcome.exit_code = run.run();
  outcome.console = normalized(run.console(), run);
  outcome.target = run.target();
  outcome.outside = run.outside_target();
  for (const Member& m : fault_archive().members) {
    if (outcome.target.contains(m.path)) outcome.mtimes[m.path] = run.mtime(m.path);
  }
  for (int k = 0; k < TestDos::CALL_KINDS; ++k)
    outcome.counts[k] = dos->calls(static_cast<Call>(k));
  return outcome;
}

const Outcome& clean_run() {
  static const Outcome outcome = run_faulted(nullptr);
  return outcome;
}

std::time_t member_time(const Member& m) { return local_time(m.year, 3, 4, 5, 6, 8); }

// The target directory holding the members whose indices are listed, intact with their times, and
// the directories of the stored path where they were made (also before a creation that failed).
// A member whose stored path record could not be read lands in the target directory itself.
void expect_members(const Outcome& o, const std::vector<std::size_t>& indices,
                    const std::string& what, bool path_may_be_lost = false) {
  const auto& members = fault_archive().members;
  Tree expected;
  for (std::size_t i : indices) {
    std::string path = members[i].path;
    const std::string bare = std::filesystem::path(path).filename().string();
    if (path_may_be_lost && !o.target.contains(path) && o.target.contains(bare)) path = bare;
    expected[path] = members[i].data;
    EXPECT_EQ(
        o.mtimes.count(members[i].path) ? o.mtimes.at(members[i].path) : member_time(members[i]),
        member_time(members[i]))
        << what << ": " << path;
  }
  for (const char* dir : {"SUB/", "SUB/NEW/"}) {
    if (o.target.contains(dir)) expected[dir] = {};
  }
  EXPECT_EQ(o.target, expected) << what;
  EXPECT_TRUE(o.outside.empty()) << what;
}

void expect_first_members(const Outcome& o, std::size_t count, const std::string& what,
                          bool path_may_be_lost = false) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < count; ++i) indices.push_back(i);
  expect_members(o, indices, what, path_may_be_lost);
}

// Whether the console stands inside a member's line (its transfer is under way).
bool inside_transfer(const std::string& console) {
  const std::size_t expanding = console.rfind("Expanding ");
  return expanding != std::string::npos && console.find("\r\n", expanding) == std::string::npos;
}

TEST(FaultInjection, TheCleanRun) {
  const Outcome& o = clean_run();
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(count_of(o.console, "Finished. "), 4u);
  expect_first_members(o, 4, "clean");
  EXPECT_GT(o.counts[static_cast<int>(Call::read_file)], 20u);  // several chunks per member
  EXPECT_GE(o.counts[static_cast<int>(Call::write_file)], 6u);
}

// A read error at each read in turn: "Disk Error" right where the read was made, exit code 7, the
// run ends after the member at hand (a fault in the pre-scan or the records still lets that member
// through; one inside a transfer ends it with its file deleted).
TEST(FaultInjection, ReadErrorAtEveryRead) {
  const Outcome& clean = clean_run();
  for (const std::size_t i : clean.of_kind(Call::read_file)) {
    const Outcome o = run_faulted(TestDos::fail_at(clean.accesses[i], 30));
    const std::string what = "read " + std::to_string(clean.accesses[i].position) + " of opening " +
                             std::to_string(clean.accesses[i].opening);
    const std::string& before = clean.console_at[i];
    EXPECT_EQ(o.exit_code, 7) << what;
    ASSERT_TRUE(o.console.starts_with(before + "Disk Error\r\n")) << what << "\n" << o.console;
    const std::string after = o.console.substr(before.size() + 12);
    EXPECT_EQ(count_of(o.console, "Disk Error"), 1u) << what;
    if (inside_transfer(before)) {
      EXPECT_EQ(after, "") << what;
    } else {
      EXPECT_LE(count_of(after, "Expanding "), 1u) << what;
      EXPECT_TRUE(after.empty() || after.ends_with("\r\n")) << what;
    }
    expect_first_members(o, count_of(o.console, "Finished. "), what, true);
    EXPECT_GE(count_of(o.console, "Finished. "), count_of(before, "Finished. ")) << what;
  }
}

// A write error at each write in turn, and a disk that fills up inside each member: the message on
// the member's line, exit code 7, the member's file deleted, no further member.
TEST(FaultInjection, WriteErrorsAndShortWrites) {
  const Outcome& clean = clean_run();
  for (const std::size_t i : clean.of_kind(Call::write_file)) {
    const Outcome o = run_faulted(TestDos::fail_at(clean.accesses[i], 29));
    const std::string what =
        "write at " + std::to_string(clean.accesses[i].position) + " of " + clean.accesses[i].path;
    const std::string& before = clean.console_at[i];
    EXPECT_EQ(o.exit_code, 7) << what;
    EXPECT_TRUE(inside_transfer(before)) << what;
    EXPECT_EQ(o.console, before + "Disk Error\r\n") << what;
    expect_first_members(o, count_of(before, "Finished. "), what);
  }

  std::uint64_t written_before = 0;
  const auto& members = fault_archive().members;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const Outcome o = run_faulted(nullptr, written_before + members[k].data.size() / 2);
    const std::string what = "disk full in " + members[k].path;
    EXPECT_EQ(o.exit_code, 7) << what;
    EXPECT_TRUE(o.console.ends_with("Disk full or write error\r\n")) << what;
    EXPECT_EQ(count_of(o.console, "Finished. "), k) << what;
    EXPECT_EQ(count_of(o.console, "Expanding "), k + 1) << what;
    expect_first_members(o, k, what);
    written_before += members[k].data.size();
  }
}

// A creation that DOS denies with a code from 1 to 5 skips the member with "Could not open " and
// its path, and the run goes on to end with exit code 4; any other code is a DOS error that ends
// the run.
TEST(FaultInjection, FailingCreations) {
  const Outcome& clean = clean_run();
  for (const std::size_t i : clean.of_kind(Call::create_file)) {
    for (std::uint16_t code : {5, 4, 31}) {
      const Outcome o = run_faulted(TestDos::fail_at(clean.accesses[i], code));
      const std::string what = "create " + clean.accesses[i].path + " code " + std::to_string(code);
      const std::string& before = clean.console_at[i];
      // The member whose creation failed: the next line of the clean run.
      const std::string rest = clean.console.substr(before.size());
      ASSERT_TRUE(rest.starts_with("Expanding ")) << what;
      const std::string path = rest.substr(10, rest.find(bar_start()) - 10);
      const std::string behind = rest.substr(rest.find("Finished. \r\n") + 12);
      const std::size_t done = count_of(before, "Finished. ");
      if (code < 6) {
        EXPECT_EQ(o.exit_code, 4) << what;
        EXPECT_EQ(o.console, before + "Could not open " + path + "\r\n" + behind) << what;
        std::vector<std::size_t> others = {0, 1, 2, 3};
        others.erase(others.begin() + static_cast<long>(done));
        expect_members(o, others, what);
      } else {
        EXPECT_EQ(o.exit_code, 7) << what;
        EXPECT_EQ(o.console, before + "Disk Error\r\n") << what;
        expect_first_members(o, done, what);
      }
    }
  }
}

// Directory creation fails (its result is ignored): the file cannot be created in the missing
// directory, which is reported as a denied creation, and the run goes on.
TEST(FaultInjection, FailingDirectoryCreation) {
  const Outcome& clean = clean_run();
  const std::vector<std::size_t> made = clean.of_kind(Call::make_directory);
  ASSERT_GE(made.size(), 2u);
  const struct {
    TestDos::Fault fault;
    bool sub_made;
  } cases[] = {
      {TestDos::fail_every(Call::make_directory, 5), false},
      {TestDos::fail_at(clean.accesses[made.back()], 5), true},  // SUB made, NEW not
  };
  for (const auto& c : cases) {
    const Outcome o = run_faulted(c.fault);
    // The clean run's console with C's line replaced by the refusal.
    const std::string& before = clean.console_at[made.front()];
    const std::string rest = clean.console.substr(before.size());
    const std::string path = rest.substr(10, rest.find(bar_start()) - 10);
    EXPECT_EQ(path, "T\\SUB\\NEW\\C.BIN");
    EXPECT_EQ(o.exit_code, 4);
    EXPECT_EQ(o.console, before + "Could not open " + path + "\r\n" +
                             rest.substr(rest.find("Finished. \r\n") + 12));
    expect_members(o, {0, 1, 3}, "directories");
    EXPECT_EQ(o.target.contains("SUB/"), c.sub_made);
    EXPECT_FALSE(o.target.contains("SUB/NEW/"));
  }
}

// Date errors are ignored: every member is extracted as in the clean run, and the file whose date
// call failed keeps the time it was written at.
TEST(FaultInjection, FailingDateCall) {
  const Outcome& clean = clean_run();
  const auto& members = fault_archive().members;
  const std::vector<std::size_t> calls = clean.of_kind(Call::set_file_date_time);
  EXPECT_EQ(calls.size(), members.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::time_t start = std::time(nullptr);
    const Outcome o = run_faulted(TestDos::fail_at(clean.accesses[calls[i]], 31));
    const std::string what = "date " + std::to_string(i);
    EXPECT_EQ(o.exit_code, 0) << what;
    EXPECT_EQ(o.console, clean.console) << what;
    EXPECT_EQ(o.target, clean.target) << what;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k == i) {
        EXPECT_GE(o.mtimes.at(members[k].path), start) << what;
      } else {
        EXPECT_EQ(o.mtimes.at(members[k].path), member_time(members[k])) << what;
      }
    }
  }
}

// A close that fails after "Finished. " (the file could not be put in place, or its data did not
// reach the disk) is reported on the next line: access denied as a creation refused, any other
// code from the error table, which ends the run.
TEST(FaultInjection, FailingCloseIsReported) {
  const Outcome& clean = clean_run();
  const std::vector<std::size_t> calls = clean.of_kind(Call::close_file);
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string what = "close " + std::to_string(i);
    // The console stands behind the member's "Finished. " line; its path is in that line.
    const std::string before = clean.console_at[calls[i]];
    const std::string line = before.substr(before.rfind("Expanding "));
    const std::string path = line.substr(10, line.find(bar_start()) - 10);

    const Outcome failed = run_faulted(TestDos::fail_at(clean.accesses[calls[i]], 31));
    EXPECT_EQ(failed.exit_code, 7) << what;
    EXPECT_EQ(failed.console, before + "Disk Error\r\n") << what;

    const Outcome denied = run_faulted(TestDos::fail_at(clean.accesses[calls[i]], 5));
    EXPECT_EQ(denied.exit_code, 4) << what;
    EXPECT_EQ(denied.console,
              before + "Could not open " + path + "\r\n" + clean.console.substr(before.size()))
        << what;
  }
}

// Every DOS call of every kind failing in turn, whatever it is: the run ends with an exit code of
// the system and a whole line, nothing lands outside the target directory, and every file there is
// one of the members, intact.
TEST(FaultInjection, EveryCallFailingInTurn) {
  const Outcome& clean = clean_run();
  std::map<std::string, Bytes> by_name;
  for (const Member& m : fault_archive().members) {
    by_name[std::filesystem::path(m.path).filename().string()] = m.data;
  }
  for (std::size_t i = 0; i < clean.accesses.size(); ++i) {
    const Access& access = clean.accesses[i];
    const std::uint16_t code = access.call == Call::allocate ? 8 : 31;
    {
      const Outcome o = run_faulted(TestDos::fail_at(access, code));
      const std::string what = "kind " + std::to_string(static_cast<int>(access.call)) + " at " +
                               std::to_string(access.position) + " of " + access.path;
      EXPECT_TRUE(o.exit_code == 0 || o.exit_code == 1 || o.exit_code == 2 || o.exit_code == 4 ||
                  o.exit_code == 7)
          << what << ": " << o.exit_code;
      EXPECT_TRUE(o.console.ends_with("\r\n")) << what;
      EXPECT_TRUE(o.outside.empty()) << what;
      for (const auto& [path, bytes] : o.target) {
        if (path.ends_with("/")) continue;
        const std::string name = std::filesystem::path(path).filename().string();
        ASSERT_TRUE(by_name.contains(name)) << what << ": " << path;
        EXPECT_EQ(bytes, by_name[name]) << what << ": " << path;
      }
    }
  }
}

}  // namespace
