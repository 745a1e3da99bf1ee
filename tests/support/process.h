// Running a program as a real process: its exact standard output, its standard error and its
// exit code, with standard input fed from bytes.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal when a signal ended it
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error
};

// Runs argv[0] (a path) with the arguments argv[1..] in the directory cwd (empty: the current
// one), standard input reading stdin_bytes and then its end. Waits at most timeout_seconds, then
// kills the process (exit_code 128 + SIGKILL).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes = "",
                          const std::string& cwd = "", int timeout_seconds = 60);
