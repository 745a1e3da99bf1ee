// The Windows entry point, which the system calls with nothing set up (the image links no C
// runtime): splits the command line, answers --help and refuses command lines the DOS command tail
// cannot carry, answers --list and --test, then installs the Windows DOS services and starts the
// extractor.
#include "driver/program.h"
#include "platform/win32/win32_command_line.h"
#include "platform/win32/win32_dos.h"

extern "C" [[noreturn]] void win32_start() {
  const win32_command_line::Words words = win32_command_line::split_process_command_line();
  const int argc = words.count - 1;
  const char* const* args = words.words + 1;
  const char* program = words.words[0];
  win32_command_line::Command command;
  if (const int answered = win32_command_line::answer(argc, args, program, command);
      answered >= 0) {
    ExitProcess(static_cast<UINT>(answered));
  }
  // A listing or a test runs on an empty command tail: no switch, no target.
  const bool extracting = command == win32_command_line::Command::EXTRACT;
  if (!extracting) {
    run_command = command == win32_command_line::Command::LIST ? RUN_LIST : RUN_TEST;
  }
  // On the stack: the program ends through DOS function 4Ch, and nothing needs to run at exit.
  dos::Win32Dos host(extracting ? argc : 0, args);
  dos::install(&host);
  // The services keep every file and directory of the run below the target the extractor reads.
  char target_dir[TARGET_DIR_SIZE];
  char target_word[TAIL_WORD_SIZE];
  if (!read_command_line(target_dir, target_word)) {
    ExitProcess(static_cast<UINT>(win32_command_line::refuse(
        program, win32_command_line::last_target_word(argc, args),
        "a target directory has at most 79 characters, its closing backslash included")));
  }
  host.set_target_directory(target_dir);
  run_program(target_dir);
}
