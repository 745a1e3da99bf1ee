// Start-up: the command tail, the program's memory block and the run.
#include "driver/program.h"
#include "platform/dos.h"

void program_start() { dos::services().terminate(0); }
