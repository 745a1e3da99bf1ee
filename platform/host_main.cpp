// The host entry point: installs the Linux DOS services and starts the extractor.
#include "driver/program.h"
#include "platform/host_dos.h"

int main(int argc, char** argv) {
  static dos::HostDos host(argc - 1, argv + 1);
  dos::install(&host);
  program_start();
}
