// Timed runs of commands as real processes: wall-clock time from the start to the end of the wait,
// and the CPU time (user and system) the process and the children it waited for used.
#pragma once

#include <string>
#include <vector>

struct Command {
  std::string label;
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  std::string cwd;                // directory the command runs in
  std::string output_directory;   // emptied before every run; the command writes into it
  std::string stdout_path;        // standard output goes here; empty: /dev/null
};

struct RunResult {
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // user + system
  int exit_code = 0;       // 128 + signal when a signal ended it
};

// Runs the command twice, as hyperfine's runs of one command follow each other, and times the
// second run. Before each run, empties command.output_directory and writes back what earlier runs
// left dirty (so that no run pays for another's writes). Standard input is /dev/null.
//
// The untimed run comes first because on this virtual machine (free page reporting) the host takes
// back memory the guest has left free for a few seconds: the first touch of such a page costs a
// fault in the host. A command that allocates fresh memory in proportion to its output
// (libdeflate-gunzip holds the whole output) then pays up to three times its own CPU time when it
// follows other commands, and not when it follows itself. The extractor allocates nothing.
RunResult run_timed(const Command& command);

// Runs a helper command (not timed) in cwd (empty: this program's) with standard output into
// stdout_path (empty: inherited); returns its exit code.
int run_helper(const std::vector<std::string>& argv, const std::string& stdout_path = "",
               const std::string& cwd = "");
