// Start-up: the command tail, the memory plan and finding the own file.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/console.h"
#include "driver/program.h"
#include "driver/run.h"
#include "driver/run_state.h"
#include "tests/driver/console_lines.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_plan.h"

namespace {

struct Parsed {
  bool ok;
  Options options;
  std::string target_dir;
  std::string word;
};

Parsed parse(const std::string& tail_text) {
  std::string tail = tail_text + "\r";
  Parsed p{};
  char target_dir[TARGET_DIR_SIZE];
  char word[TAIL_WORD_SIZE];
  std::memset(target_dir, 'x', sizeof target_dir);
  p.ok = parse_command_tail(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size(),
                            p.options, target_dir, word);
  p.target_dir = target_dir;
  p.word = word;
  return p;
}

TEST(CommandTail, SwitchesAndTargetWords) {
  const struct {
    const char* tail;
    int w, p, n;
    const char* target_dir;
  } cases[] = {
      {"", 0, 0, 0, ""},
      {"   \t ", 0, 0, 0, ""},
      {"/W", 1, 0, 0, ""},
      {"/w /p /n", 1, 1, 1, ""},
      {"/WP", 1, 0, 0, ""},                       // only the first letter of a switch word counts
      {"/X /Pfoo", 0, 1, 0, ""},                  // unknown letters select nothing
      {"A:\\ONE B:\\TWO", 0, 0, 0, "B:\\TWO\\"},  // the last target word counts
      {"OUT /W", 1, 0, 0, "OUT\\"},               // a switch after the target leaves it alone
      {"C:", 0, 0, 0, "C:"},
      {"C:\\DIR\\", 0, 0, 0, "C:\\DIR\\"},
      {"DIR", 0, 0, 0, "DIR\\"},
      {"/W\tDIR", 1, 0, 0, ""},  // a tab does not end a switch word
      {"/W\tDIR NEXT", 1, 0, 0, "NEXT\\"},
      {"A/W", 0, 0, 0, "A/W\\"},  // a slash inside a target word is copied
      {"\tDIR\t/N", 0, 0, 1, "DIR\\"},
      {"/", 0, 0, 0, ""},
      {"/ W", 0, 0, 0, ""},  // the space after the slash is the letter; the W is skipped
      {"/nDIR", 0, 0, 1, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.tail);
    EXPECT_TRUE(p.ok) << c.tail;
    EXPECT_EQ(p.options.overwrite_all, c.w) << c.tail;
    EXPECT_EQ(p.options.use_paths, c.p) << c.tail;
    EXPECT_EQ(p.options.no_pause, c.n) << c.tail;
    EXPECT_EQ(p.target_dir, c.target_dir) << c.tail;
  }
}

TEST(CommandTail, ScanStopsAtTheCarriageReturnOrTheEndOfThePsp) {
  const std::string tail = "ONE\rTWO /W\r";
  Options options{};
  char target_dir[TARGET_DIR_SIZE];
  char word[TAIL_WORD_SIZE];
  ASSERT_TRUE(parse_command_tail(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size(),
                                 options, target_dir, word));
  EXPECT_STREQ(target_dir, "ONE\\");
  EXPECT_EQ(options.overwrite_all, 0);

  // No carriage return within the PSP: its end ends the tail.
  const std::string unended(127, 'D');
  ASSERT_FALSE(parse_command_tail(reinterpret_cast<const std::uint8_t*>(unended.data()),
                                  unended.size(), options, target_dir, word));
  EXPECT_EQ(std::string(word), unended + "\\");
}

TEST(CommandTail, TargetWordsLongerThanTheBufferAreRefused) {
  const std::string fits(78, 'D');  // 78 characters and the appended backslash: 79
  Parsed p = parse(fits);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.target_dir, fits + "\\");

  p = parse(fits + "\\");
  EXPECT_TRUE(p.ok);

  const std::string too_long(79, 'D');  // 80 with the backslash
  p = parse(too_long);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.target_dir, "");
  EXPECT_EQ(p.word, too_long + "\\");

  // A later word that fits counts, as the last word always does.
  EXPECT_TRUE(parse(too_long + " OK").ok);
  EXPECT_FALSE(parse("OK " + too_long).ok);
}

// A target word too long for target_dir is a command line refused: exit code 3, nothing opened.
TEST(Start, AnOverlongTargetIsReportedAndNothingIsExtracted) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("a"));
  archive.end_marker().final_record();
  const std::string word(100, 'W');
  InProcessRun run(archive.bytes(), {word}, {.add_target = false});
  EXPECT_EQ(run.run(), 3);
  EXPECT_EQ(run.console(), "Could not open " + word + "\\\r\n");
  EXPECT_EQ(run.dos->calls(TestDos::Call::create_file), 0u);
}

// The largest free block L at the moment of each call, and the sizes the two divisors give.
TEST(AllocateBuffer, WorkedValues) {
  const struct {
    std::uint16_t largest;
    std::uint16_t input_size;   // divisor 2
    std::uint16_t output_size;  // divisor 1
  } cases[] = {
      {0, 0, 0},         {438, 0, 0},         {439, 0, 1024},       {877, 0, 7680},
      {878, 1024, 7680}, {2000, 9728, 25600}, {4439, 29184, 65024}, {8878, 65024, 65024},
  };
  for (const auto& c : cases) {
    for (const std::uint16_t divisor : {2, 1}) {
      reset_run_state();
      TestDos dos;
      dos.set_conventional_memory(PROGRAM_BLOCK_PARAGRAPHS + c.largest);
      dos.resize_program_block(PROGRAM_BLOCK_PARAGRAPHS);
      std::uint16_t size = 0xAAAA;
      std::uint8_t* block = allocate_buffer(divisor, size);
      const std::uint16_t expected = divisor == 2 ? c.input_size : c.output_size;
      EXPECT_EQ(size, expected) << c.largest << " / " << divisor;
      EXPECT_EQ(block != nullptr, expected != 0);
      EXPECT_EQ(dos.console, expected == 0 ? "Insufficient Memory\r\n" : "");
      EXPECT_EQ(run_state.exit_code, expected == 0 ? EXIT_NO_MEMORY : 0);
    }
  }
}

// Conventional memory from the PSP on: the program's block, the work area and what the buffers
// may take.
std::uint32_t memory_for(std::uint32_t after_work_area) {
  return PROGRAM_BLOCK_PARAGRAPHS + WORK_AREA_PARAGRAPHS + after_work_area;
}

TEST(MemoryPlan, TooLittleMemoryEndsTheRunWithExitCodeTwo) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("abc"));
  archive.end_marker().final_record();
  const struct {
    std::uint32_t memory;
    bool extracts;
  } cases[] = {
      {memory_for(0) - 1, false},                            // no room for the work area
      {memory_for(SMALLEST_BUFFERS_PARAGRAPHS - 1), false},  // input buffer fails
      {memory_for(SMALLEST_BUFFERS_PARAGRAPHS), true},       // input 1024 bytes, output 6656
      {memory_for(20000), true},
  };
  for (const auto& c : cases) {
    InProcessRun run(archive.bytes());
    run.dos->set_conventional_memory(c.memory);
    const int code = run.run();
    if (c.extracts) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(run.console(), finished_line(run.target("A.TXT")));
    } else {
      EXPECT_EQ(code, 2) << c.memory;
      EXPECT_EQ(run.console(), "Insufficient Memory\r\n") << c.memory;
      EXPECT_EQ(run.dos->calls(TestDos::Call::open_file), 0u);
    }
  }
}

TEST(LocateSelf, BelowDosThreeTheOwnFileIsOpenedBySelfName) {
  ArchiveBuilder archive;
  archive.end_marker();
  InProcessRun run(archive.bytes());
  run.dos->version = {2, 11};
  set_binding(InProcessRun::IMAGE_SIZE, "QAV9NONE.EXE");
  EXPECT_EQ(run.run(), 4);  // no member could be read, so none was written
  EXPECT_EQ(run.console(), "Could not open QAV9NONE.EXE\r\n");
}

TEST(LocateSelf, FromDosThreeOnTheProgramPathIsUsed) {
  reset_run_state();
  TestDos dos({}, "/some/where/SELF.EXE");
  EXPECT_STREQ(locate_self(), "/some/where/SELF.EXE");
  dos.version = {3, 0};
  EXPECT_STREQ(locate_self(), "/some/where/SELF.EXE");
}

TEST(OwnFile, OpenErrorsAreReported) {
  ArchiveBuilder archive;
  archive.end_marker();
  const struct {
    unsigned failing_open;  // 0: the first opening of the own file, 1: the second
    std::uint16_t code;
    int exit_code;
    std::string message;
  } cases[] = {
      // Without the own file no member is written: 4.
      {0, 5, 4, "Could not open "},
      {0, 4, 4, "Could not open "},
      {1, 2, 4, "Could not open "},
      {1, 15, 7, "Invalid drive\r\n"},
  };
  for (const auto& c : cases) {
    InProcessRun run(archive.bytes());
    run.dos->fault =
        TestDos::fail_at({TestDos::Call::open_file, run.self_path(), 0, 0, c.failing_open}, c.code);
    EXPECT_EQ(run.run(), c.exit_code);
    const std::string expected =
        c.message == "Could not open " ? c.message + run.self_path() + "\r\n" : c.message;
    EXPECT_EQ(run.console(), expected);
  }
}

}  // namespace
