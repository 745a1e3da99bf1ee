// The host process around the extractor: its standard descriptors, the signals that end it, and
// the terminal it may have put into single-key mode.
#pragma once

#include <termios.h>

namespace host_process {

// Once per process, before anything else is opened: /dev/null on any of descriptors 0, 1 and 2
// that is closed, so that no file the program opens takes the place of the console; SIGPIPE and
// SIGXFSZ ignored (a closed console pipe and a file-size limit become the errors they are); and a
// handler on every signal whose default action ends the process (where that action is still in
// force), which removes the temporary files of members in progress and restores the terminal
// before the signal ends the process as it would have.
void prepare();

// Puts standard input, a terminal, into the given mode; the mode it had is restored by
// restore_terminal, or by a signal that ends the program, and while a stop from the terminal
// (SIGTSTP) holds the program. A read interrupted by a stop or a continue calls
// set_terminal_again, which puts the given mode back.
void set_terminal(const struct termios& saved, const struct termios& mode);
void set_terminal_again();
void restore_terminal();

}  // namespace host_process
