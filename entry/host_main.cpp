// The host entry point: answers --help, --list and --test, refuses command lines the DOS command
// tail cannot carry, installs the Linux DOS services, hands them the target that the extractor's
// reading of the command tail found, and runs the extractor.
#include "driver/program.h"
#include "platform/linux/command_line.h"
#include "platform/linux/host_dos.h"

int main(int argc, char** argv) {
  command_line::Command command;
  if (const int answered = command_line::answer(argc - 1, argv + 1, argv[0], command);
      answered >= 0) {
    return answered;
  }
  // A listing or a test runs on an empty command tail: no switch, no target.
  const bool extracting = command == command_line::Command::EXTRACT;
  if (!extracting) {
    run_command = command == command_line::Command::LIST ? RUN_LIST : RUN_TEST;
  }
  // Not static: the program ends through DOS function 4Ch, and nothing needs to run at exit.
  dos::HostDos host(extracting ? argc - 1 : 0, argv + 1);
  host.set_invoked_name(argv[0]);
  dos::install(&host);
  // The services keep every file and directory of the run below the target the extractor reads.
  char target_dir[TARGET_DIR_SIZE];
  char target_word[TAIL_WORD_SIZE];
  if (!read_command_line(target_dir, target_word)) {
    return command_line::refuse(
        argv[0], command_line::last_target_word(argc - 1, argv + 1),
        "a target directory has at most 79 characters, its closing backslash included");
  }
  host.set_target_directory(target_dir);
  run_program(target_dir);
}
