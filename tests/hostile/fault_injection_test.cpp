// Faults injected through the platform layer into a run over one archive of four members (stored,
// method 10, method 11 below a stored path, stored) with remarks, on the smallest buffers so that
// members take several reads and writes: a read error at every read in turn, a write error at
// every write, a short write in each member, failing creations, directory creations, closes and
// date calls, and then every DOS call of every kind failing in turn. Each fault is reported as the
// failure tables say, with their exit code; a failed member leaves no file; the files of members
// extracted before the fault are untouched.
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

// Conventional memory that gives the memory plan its smallest input buffer (1,024 bytes).
constexpr std::uint32_t SMALL_MEMORY = 0x400 + 2514 + 878;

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
  // The console as it stood when each call of the watched kind was made.
  std::vector<std::string> console_at;
};

std::string normalized(std::string text, const std::string& target) {
  for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, at)) {
    text.replace(at, target.size(), "T");
  }
  return text;
}

Outcome run_faulted(std::function<std::uint16_t(Call, unsigned)> fault,
                    std::uint64_t write_capacity = UINT64_MAX, Call watched = Call::read_file) {
  HostileRun run(fault_archive().bytes, {"/P", "/N"});
  run.dos->set_conventional_memory(SMALL_MEMORY);
  run.dos->write_capacity = write_capacity;
  Outcome outcome;
  TestDos* dos = run.dos.get();
  dos->fault = [&](Call call, unsigned index) -> std::uint16_t {
    if (call == watched) outcome.console_at.push_back(dos->console);
    return fault ? fault(call, index) : 0;
  };
  outcome.exit_code = run.run();
  // Each run has a directory of its own: its consoles are compared with the target shown as T.
  run.console() = normalized(run.console(), run.target_word());
  for (std::string& text : outcome.console_at) text = normalized(text, run.target_word());
  outcome.console = run.console();
  outcome.target = run.target();
  outcome.outside = run.outside_target();
  for (const Member& m : fault_archive().members) {
    if (outcome.target.contains(m.path)) outcome.mtimes[m.path] = run.mtime(m.path);
  }
  for (int k = 0; k < TestDos::CALL_KINDS; ++k)
    outcome.counts[k] = dos->calls(static_cast<Call>(k));
  return outcome;
}

std::function<std::uint16_t(Call, unsigned)> fail_at(Call kind, unsigned at, std::uint16_t code) {
  return [=](Call call, unsigned index) -> std::uint16_t {
    return call == kind && index == at ? code : 0;
  };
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
  const unsigned reads = clean_run().counts[static_cast<int>(Call::read_file)];
  for (unsigned i = 0; i < reads; ++i) {
    const Outcome o = run_faulted(fail_at(Call::read_file, i, 30));
    const std::string what = "read " + std::to_string(i);
    const std::string& before = clean_run().console_at[i];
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
  const unsigned writes = clean_run().counts[static_cast<int>(Call::write_file)];
  for (unsigned i = 0; i < writes; ++i) {
    const Outcome o = run_faulted(fail_at(Call::write_file, i, 29), UINT64_MAX, Call::write_file);
    const std::string what = "write " + std::to_string(i);
    const std::string& before = o.console_at[i];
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
// its path, and the run goes on; any other code is a DOS error that ends the run.
TEST(FaultInjection, FailingCreations) {
  const Outcome& clean = clean_run();
  const unsigned creations = clean.counts[static_cast<int>(Call::create_file)];
  for (unsigned i = 0; i < creations; ++i) {
    for (std::uint16_t code : {5, 4, 31}) {
      const Outcome o =
          run_faulted(fail_at(Call::create_file, i, code), UINT64_MAX, Call::create_file);
      const std::string what = "create " + std::to_string(i) + " code " + std::to_string(code);
      const std::string& before = o.console_at[i];
      // The member whose creation failed: the next line of the clean run.
      const std::string rest = clean.console.substr(before.size());
      ASSERT_TRUE(rest.starts_with("Expanding ")) << what;
      const std::string path = rest.substr(10, rest.find(bar_start()) - 10);
      const std::string behind = rest.substr(rest.find("Finished. \r\n") + 12);
      const std::size_t done = count_of(before, "Finished. ");
      if (code < 6) {
        EXPECT_EQ(o.exit_code, 0) << what;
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
  const unsigned made = clean.counts[static_cast<int>(Call::make_directory)];
  ASSERT_GE(made, 2u);
  const struct {
    std::function<std::uint16_t(Call, unsigned)> fault;
    bool sub_made;
  } cases[] = {
      {[](Call call, unsigned) -> std::uint16_t { return call == Call::make_directory ? 5 : 0; },
       false},
      {fail_at(Call::make_directory, made - 1, 5), true},  // SUB made, NEW not
  };
  for (const auto& c : cases) {
    const Outcome o = run_faulted(c.fault, UINT64_MAX, Call::make_directory);
    // The clean run's console with C's line replaced by the refusal.
    const std::string& before = o.console_at.front();
    const std::string rest = clean.console.substr(before.size());
    const std::string path = rest.substr(10, rest.find(bar_start()) - 10);
    EXPECT_EQ(path, "T\\SUB\\NEW\\C.BIN");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.console, before + "Could not open " + path + "\r\n" +
                             rest.substr(rest.find("Finished. \r\n") + 12));
    expect_members(o, {0, 1, 3}, "directories");
    EXPECT_EQ(o.target.contains("SUB/"), c.sub_made);
    EXPECT_FALSE(o.target.contains("SUB/NEW/"));
  }
}

// Close and date errors are ignored: every member is extracted as in the clean run; a file whose
// date call failed keeps the time it was written at.
TEST(FaultInjection, FailingCloseOrDateCall) {
  const Outcome& clean = clean_run();
  const auto& members = fault_archive().members;
  for (Call kind : {Call::close_file, Call::set_file_date_time}) {
    const unsigned calls = clean.counts[static_cast<int>(kind)];
    EXPECT_EQ(calls, members.size());
    for (unsigned i = 0; i < calls; ++i) {
      const std::time_t start = std::time(nullptr);
      const Outcome o = run_faulted(fail_at(kind, i, 31));
      const std::string what = (kind == Call::close_file ? "close " : "date ") + std::to_string(i);
      EXPECT_EQ(o.exit_code, 0) << what;
      EXPECT_EQ(o.console, clean.console) << what;
      EXPECT_EQ(o.target, clean.target) << what;
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (kind == Call::set_file_date_time && k == i) {
          EXPECT_GE(o.mtimes.at(members[k].path), start) << what;
        } else {
          EXPECT_EQ(o.mtimes.at(members[k].path), member_time(members[k])) << what;
        }
      }
    }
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
  for (int kind = 0; kind < TestDos::CALL_KINDS; ++kind) {
    const auto call = static_cast<Call>(kind);
    const std::uint16_t code = call == Call::allocate ? 8 : 31;
    for (unsigned i = 0; i < clean.counts[kind]; ++i) {
      const Outcome o = run_faulted(fail_at(call, i, code));
      const std::string what = "kind " + std::to_string(kind) + " call " + std::to_string(i);
      EXPECT_TRUE(o.exit_code == 0 || o.exit_code == 1 || o.exit_code == 2 || o.exit_code == 7)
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
