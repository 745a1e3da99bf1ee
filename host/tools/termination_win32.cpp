// Ending on Ctrl+C, Ctrl+Break or the console's closing: Windows runs the handler on a thread of
// its own.
#include <windows.h>

#include "host/tools/termination.h"

namespace host {
namespace {

void (*last_step)() = nullptr;

BOOL WINAPI take_request(DWORD) {
  last_step();
  // The status a console program ended by Ctrl+C has.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void on_termination(void (*before_end)()) {
  last_step = before_end;
  SetConsoleCtrlHandler(take_request, TRUE);
}

}  // namespace host
