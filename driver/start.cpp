// Start-up: the command tail, the program's memory block and the run.
#include <cstring>

#include "driver/console.h"
#include "driver/program.h"
#include "driver/run.h"
#include "driver/run_state.h"
#include "platform/dos.h"

namespace {

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t SPACE = 0x20;

#ifdef SFX_TINY_MEMORY
// The program keeps its whole 64 KB segment (0x1000 paragraphs) from its PSP on: PSP, image, data
// and stack, and the work area and buffers that the run's memory plan carves from it.
constexpr std::uint16_t PROGRAM_PARAGRAPHS = 0x1000;
#else
// The program keeps 16 KB (0x400 paragraphs) from its PSP on: PSP, image, data and stack.
constexpr std::uint16_t PROGRAM_PARAGRAPHS = 0x400;
#endif

}  // namespace

std::uint8_t run_command = RUN_EXTRACT;

bool parse_command_tail(const std::uint8_t* tail, std::size_t available, Options& opts,
                        char* target_dir, char* target_word) {
  opts.overwrite_all = 0;
  opts.use_paths = 0;
  opts.no_pause = 0;
  std::size_t length = 0;  // of the last target word, backslash included
  target_word[0] = '\0';

  // The end of the PSP ends the tail like a carriage return, should the CR be missing.
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> std::uint8_t { return k < available ? tail[k] : CR; };
  for (;;) {
    const std::uint8_t c = at(i);
    if (c == CR) break;
    if (c <= SPACE) {
      ++i;
      continue;
    }
    if (c == '/') {
      // Only the first letter of a switch word counts; the rest is skipped up to the next space
      // (a tab does not end it) or to the carriage return.
      std::uint8_t letter = at(i + 1);
      if (letter == CR) break;
      i += 2;
      if (letter >= 0x61) letter = static_cast<std::uint8_t>(letter - 0x20);
      if (letter == 'W') opts.overwrite_all = 1;
      if (letter == 'P') opts.use_paths = 1;
      if (letter == 'N') opts.no_pause = 1;
      while (at(i) != SPACE && at(i) != CR) ++i;
      if (at(i) == SPACE) ++i;
      continue;
    }
    // A target word: copying restarts, so the last one on the line counts. The character that ends
    // it is left to the scan.
    length = 0;
    for (; at(i) > SPACE; ++i) {
      if (length < TAIL_WORD_SIZE - 2) target_word[length++] = static_cast<char>(at(i));
    }
    if (target_word[length - 1] != '\\' && target_word[length - 1] != ':') {
      target_word[length++] = '\\';
    }
    target_word[length] = '\0';
  }

  // A target word too long for target_dir is refused rather than cut: a cut path would name some
  // other directory, and files would silently land there.
  if (length >= TARGET_DIR_SIZE) {
    target_dir[0] = '\0';
    return false;
  }
  std::memcpy(target_dir, target_word, length + 1);
  return true;
}

bool read_command_line(char* target_dir, char* target_word) {
  reset_run_state();
  const std::uint8_t* psp = dos::services().get_psp();
  return parse_command_tail(psp + dos::PSP_TAIL, dos::PSP_SIZE - dos::PSP_TAIL, options, target_dir,
                            target_word);
}

void refuse_target_word(const char* target_word) {
  // Reported as DOS reports a path longer than it takes: path not found, so "Could not open " and
  // the directory; the command line is refused before anything is opened.
  report_open_error(dos::PATH_NOT_FOUND, target_word);
  dos::services().terminate(EXIT_REFUSED);
}

void run_program(const char* target_dir) {
  dos::Services& dos = dos::services();
  if (run_command != RUN_EXTRACT) options.no_pause = 1;  // nothing is written: nothing to ask

  dos.resize_program_block(PROGRAM_PARAGRAPHS);
  run_state.exit_code = EXIT_SUCCESS_CODE;
  run_extraction(target_dir);
  dos.terminate(run_result());
}

void program_start() {
  char target_dir[TARGET_DIR_SIZE];
  char target_word[TAIL_WORD_SIZE];
  if (!read_command_line(target_dir, target_word)) refuse_target_word(target_word);
  run_program(target_dir);
}
