// The Windows process around the extractor: no system dialog for a missing disk, the console's
// input mode while a key is read, and Ctrl+C (or Ctrl+Break, or the console window closing),
// which removes the temporary file of the member in progress and ends the program with the code
// Windows's own handling gives (CONTROL_C_EXIT, 0xC000013A).
#pragma once

#include "platform/win32/win32_api.h"

namespace win32_process {

// Once per process, before anything is opened: errors of the system reported to the program, not
// in a dialog; the console control handler installed.
void prepare();

// Puts standard input, a console, into the given mode; the mode it had is restored by
// restore_input_mode, or when Ctrl+C ends the program.
void set_input_mode(HANDLE input, DWORD saved, DWORD mode);
void restore_input_mode();

}  // namespace win32_process
