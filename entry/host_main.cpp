// The host entry point: answers --help and refuses command lines the DOS command tail cannot
// carry, then installs the Linux DOS services and starts the extractor.
#include "driver/program.h"
#include "entry/host_target.h"
#include "platform/command_line.h"
#include "platform/host_dos.h"

int main(int argc, char** argv) {
  if (const int answered = command_line::answer(argc - 1, argv + 1, argv[0]); answered >= 0) {
    return answered;
  }
  // Not static: the program ends through DOS function 4Ch, and nothing needs to run at exit.
  dos::HostDos host(argc - 1, argv + 1);
  tell_host_the_target(host);
  dos::install(&host);
  program_start();
}
