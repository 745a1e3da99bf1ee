// The DOS entry point, called by the start-up code (platform/dos/start.S) once the tiny memory
// model's segments and the stack are set: installs the DOS services and starts the extractor.
#include "driver/program.h"
#include "platform/dos/dos_services.h"

extern "C" [[noreturn]] void dos_main() {
  dos::start_services();
  program_start();
}
