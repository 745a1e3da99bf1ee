// Console routines: decimal numbers, error reports, open failures and the yes/no question.
#include "driver/console.h"

#include <gtest/gtest.h>

#include "driver/run_state.h"
#include "tests/support/test_dos.h"

namespace {

// run_state is global and outlives a test, so each test starts by resetting it; otherwise an exit
// code set by one test would show up in the next. The dos member collects the console output that
// the tests compare.
struct ConsoleTest : ::testing::Test {
  ConsoleTest() { reset_run_state(); }
  TestDos dos;
};

TEST(FormatDecimal, DigitsWithoutLeadingZeros) {
  const struct {
    std::uint32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {8, "8"}, {10, "10"}, {129, "129"}, {4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    // Ten digits of 4294967295 plus the terminating zero: the longest result fills the buffer
    // exactly.
    char buffer[11];
    format_decimal(c.value, buffer);
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST_F(ConsoleTest, PrintDecimalPrintsOnlyTheDigits) {
  print_decimal(0);
  print_decimal(4294967295u);
  print_decimal(8);
  // "0", "4294967295" and "8" run together, so a blank, a line end or a leading zero would show.
  EXPECT_EQ(dos.console, "042949672958");
}

TEST_F(ConsoleTest, DosErrorsComeFromTheErrorTableAndSetExitCodeSeven) {
  const struct {
    std::uint16_t code;
    const char* message;
  } cases[] = {
      {15, "Invalid drive"},
      {100, "Disk read error"},
      {101, "Disk full or write error"},
      {6, "Disk Error"},
      {0x010F, "Invalid drive"},  // only the low 8 bits count
      {0x0165, "Disk full or write error"},
      {0, "Disk Error"},
      {255, "Disk Error"},
  };
  for (const auto& c : cases) {
    dos.console.clear();
    // Starting from another error's code shows that the report overwrites it. For 0x010F the low
    // byte is 0x0F, or 15, and for 0x0165 it is 0x65, or 101, hence the same messages as the plain
    // codes.
    run_state.exit_code = EXIT_CRC_MISMATCH;
    report_dos_error(c.code);
    EXPECT_EQ(dos.console, std::string(c.message) + "\r\n") << c.code;
    EXPECT_EQ(run_state.exit_code, EXIT_DOS_ERROR);
  }
}

TEST_F(ConsoleTest, OpenErrorsBelowSixLeaveTheExitCode) {
  for (std::uint16_t code = 1; code <= 5; ++code) {
    dos.console.clear();
    EXPECT_EQ(report_open_error(code, "A:\\X.TXT"), NO_HANDLE);
    EXPECT_EQ(dos.console, "Could not open A:\\X.TXT\r\n");
    EXPECT_EQ(run_state.exit_code, 0);
  }
  dos.console.clear();
  // Code 6 is the first that goes to the DOS error table: the path is no longer named and the exit
  // code is set.
  EXPECT_EQ(report_open_error(6, "X.TXT"), NO_HANDLE);
  EXPECT_EQ(dos.console, "Disk Error\r\n");
  EXPECT_EQ(run_state.exit_code, EXIT_DOS_ERROR);
}

TEST_F(ConsoleTest, OpeningAMissingFileReportsItsPath) {
  EXPECT_EQ(open_for_reading("NO-SUCH-FILE.BIN"), NO_HANDLE);
  EXPECT_EQ(dos.console, "Could not open NO-SUCH-FILE.BIN\r\n");
  EXPECT_EQ(run_state.exit_code, 0);
}

TEST_F(ConsoleTest, NoMemoryRaisesTheExitCodeToTwoOnly) {
  report_no_memory();
  EXPECT_EQ(dos.console, "Insufficient Memory\r\n");
  EXPECT_EQ(run_state.exit_code, EXIT_NO_MEMORY);
  // The higher code 7 must survive a later memory report, so the exit code is only ever raised
  // here.
  run_state.exit_code = EXIT_DOS_ERROR;
  report_no_memory();
  EXPECT_EQ(run_state.exit_code, EXIT_DOS_ERROR);
}

TEST_F(ConsoleTest, YesNoIgnoresOtherKeysWithoutRepeatingThePrompt) {
  const struct {
    const char* keys;
    std::uint16_t answer;
    const char* console;
  } cases[] = {
      {"xy", 1, " [Y/N]:xy\r\n"},   {"Y", 1, " [Y/N]:Y\r\n"}, {"n", 0, " [Y/N]:n\r\n"},
      {"q N", 0, " [Y/N]:q N\r\n"}, {"", 0, " [Y/N]:\r\n"},  // end of input: no, nothing echoed
      {"ab", 0, " [Y/N]:ab\r\n"},  // the end of input comes after the stray keys
  };
  for (const auto& c : cases) {
    // Each case has its own TestDos, so keys and output don't carry over. The fixture's dos still
    // exists, so the console routines must use the one made last.
    TestDos keyed;
    keyed.keys = c.keys;
    // With "xy" the x is echoed and skipped, then y answers 1; with "ab" the keys run out and the
    // answer is 0.
    EXPECT_EQ(ask_yes_no(), c.answer) << c.keys;
    EXPECT_EQ(keyed.console, c.console) << c.keys;
  }
}

}  // namespace
