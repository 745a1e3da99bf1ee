// Running DOS programs in DOSBox, headless: drive C is a host folder, and one start of DOSBox runs
// a whole batch file of programs, each with its console redirected to a file and its exit code
// written beside it, so that many cases cost one start.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

// The dosbox program on PATH, or "" when it is not installed.
std::string dosbox_program();

// One start of DOSBox (sound and video off, a fixed and high emulation speed: DOSBox's "max"
// starts slow and only then speeds up) with the host folder c_dir as
// drive C: runs `lines` as C:\RUN.BAT, then ends. DOSBox keeps its own configuration files under
// c_dir's parent, not the user's home. Stopped after timeout_seconds (exit code 128 + 9).
ProcessResult run_dosbox(const std::string& dosbox, const std::string& c_dir,
                         const std::vector<std::string>& lines, int timeout_seconds);

// Batch lines that write the exit code of the program run just before them into dos_file, as a
// number from 0 to 8 (8: 8 or more). DOSBox's shell has no %errorlevel%: a chain of IF ERRORLEVEL
// tests sets a variable, and only the last line redirects (DOSBox opens a redirection of an IF
// line even when the test fails).
std::vector<std::string> exit_code_lines(const std::string& dos_file);

// The number such a file (or any file that holds a number) holds, or -1 when the file is missing
// or holds none.
int read_number(const std::string& host_file);
