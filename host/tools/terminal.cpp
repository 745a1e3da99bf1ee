// The terminal's width on a POSIX host.
#include "host/tools/terminal.h"

#include <sys/ioctl.h>

namespace host {

unsigned terminal_columns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace host
