// The DOS entry point, called by the start-up code (platform/dos/start.S) once the tiny memory
// model's segments and the stack are set: installs the DOS services and starts the extractor; and
// the end of a run that Ctrl-C broke off, with the extractor's exit code of a DOS error.
#include "driver/program.h"
#include "driver/run_state.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/interrupts.h"

extern "C" [[noreturn]] void dos_main() {
  dos::start_services();
  program_start();
}

[[noreturn]] void dos::end_broken_run() { dos::services().terminate(EXIT_DOS_ERROR); }
