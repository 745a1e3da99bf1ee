// The DOS image's own handlers of Ctrl-C and critical errors (interrupts.cpp).
#pragma once

#include "platform/dos.h"

namespace dos {

// Sets INT 23h (Ctrl-C, Ctrl-Break: the temporary file of the member in progress is removed, the
// program ends through end_broken_run) and INT 24h (a critical error is answered Fail on DOS 3.1
// and later, so that the call fails and the program reports it; Abort before).
void install_interrupt_handlers(Version version);

// Ends the program after Ctrl-C or Ctrl-Break, once the member's temporary file is gone: the
// program's entry defines it (entry/dos_main.cpp), with the exit code of a DOS error.
[[noreturn]] void end_broken_run();

}  // namespace dos
