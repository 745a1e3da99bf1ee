// The host entry point: answers --help, --list and --test, refuses command lines the DOS command
// tail cannot carry, then installs the Linux DOS services and starts the extractor.
#include "driver/program.h"
#include "entry/host_target.h"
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
  if (!tell_host_the_target(host)) {
    return command_line::refuse(
        argv[0], command_line::last_target_word(argc - 1, argv + 1),
        "a target directory has at most 79 characters, its closing backslash included");
  }
  dos::install(&host);
  program_start();
}
