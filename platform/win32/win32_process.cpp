// The console control handler and the console input mode of the Windows process.
#include "platform/win32/win32_process.h"

#include "platform/win32/staged_file.h"

namespace win32_process {
namespace {

HANDLE changed_input = nullptr;  // set while its mode is changed
DWORD saved_input_mode = 0;

// Runs on a thread of its own that the system starts for the event: the member in progress loses
// its temporary file, the console gets its mode back, and the program ends as Windows would have
// ended it.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      staged_file::discard_all();
      restore_input_mode();
      ExitProcess(CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

}  // namespace

void prepare() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void set_input_mode(HANDLE input, DWORD saved, DWORD mode) {
  saved_input_mode = saved;
  changed_input = input;
  SetConsoleMode(input, mode);
}

void restore_input_mode() {
  if (changed_input != nullptr) {
    SetConsoleMode(changed_input, saved_input_mode);
    changed_input = nullptr;
  }
}

}  // namespace win32_process
