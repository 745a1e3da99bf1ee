// The DOS image's handlers of Ctrl-C and Ctrl-Break (INT 23h) and of critical errors (INT 24h),
// installed at start. DOS puts back the handlers the program found when it ends, whichever way it
// ends: the PSP keeps them.
#include "platform/dos/interrupts.h"

#include "platform/dos/int21.h"
#include "platform/dos/staged_file.h"

// The answer to a critical error: Fail, so that the call in progress fails and the program
// reports the disk error itself. DOS before 3.1 knows no Fail and is answered Abort, which ends the
// program; where DOS carries it out through INT 23h, dos_break below removes the temporary file,
// and an old file stays as it was either way.
extern "C" std::uint8_t dos_critical_answer;
[[gnu::used]] std::uint8_t dos_critical_answer;

// INT 24h: the answer in AL. DOS is in the middle of a call here and takes no other call.
extern "C" [[gnu::naked]] void dos_critical_error_handler() {
  asm("movb %cs:dos_critical_answer, %al\n\t"
      "iret");
}

// INT 23h: DOS calls it with the registers of the interrupted call, on the program's stack, ready
// to take calls again; the segments are set anew all the same.
extern "C" [[gnu::naked]] void dos_break_handler() {
  asm("pushw %cs\n\t"
      "popw %ds\n\t"
      "pushw %cs\n\t"
      "popw %es\n\t"
      "movzwl %sp, %esp\n\t"
      "cld\n\t"
      "calll dos_break");
}

// The run broken off: the member in progress leaves no file of its own (an old file stays as it
// was), and the program ends as its entry ends a broken run.
extern "C" [[noreturn, gnu::used]] void dos_break() {
  dos::staged::abandon();
  dos::end_broken_run();
}

namespace dos {

void install_interrupt_handlers(Version version) {
  constexpr std::uint8_t FAIL = 3;
  constexpr std::uint8_t ABORT = 2;
  dos_critical_answer =
      version.major > 3 || (version.major == 3 && version.minor >= 10) ? FAIL : ABORT;
  // Function 25h sets the vector AL to DS:DX.
  int21_dx(function(0x25, 0x23), offset_of(reinterpret_cast<const void*>(dos_break_handler)));
  int21_dx(function(0x25, 0x24),
           offset_of(reinterpret_cast<const void*>(dos_critical_error_handler)));
}

}  // namespace dos
