// What the tools learn of the terminal they show their progress on.
#pragma once

namespace host {

// The width in columns of the terminal fd is; 0 when fd is no terminal or does not say.
unsigned terminal_columns(int fd);

}  // namespace host
