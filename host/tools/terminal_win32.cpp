// The console's width on Windows.
#include <io.h>
#include <windows.h>

#include "host/tools/terminal.h"

namespace host {

unsigned terminal_columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace host
