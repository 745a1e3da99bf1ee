// Running a program as a real process: its exact standard output, its standard error and its
// exit code, with standard input fed from bytes.
#pragma once

#include <sys/types.h>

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

// A program running as a real process while the test talks to it: its output read as it comes,
// its input written when the test chooses, signals sent at chosen moments. With `terminal` its
// standard input, output and error are a pseudo-terminal (output then holds what the terminal
// shows, standard error included); otherwise pipes.
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv, const std::string& cwd = "",
                 bool terminal = false);
  ~RunningProcess();  // kills the process if it still runs
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Reads output until it holds text; false when the process ends or timeout_seconds pass first.
  bool wait_for_output(const std::string& text, int timeout_seconds = 30);
  void send(const std::string& bytes);
  void signal(int signal_number);
  // The terminal's side that the process sees (for its settings); -1 without a terminal.
  int terminal() const { return terminal_; }
  // Ends the input, reads everything, waits for the end (killing it after timeout_seconds).
  ProcessResult finish(int timeout_seconds = 60);

  pid_t pid = -1;
  std::string output;

 private:
  bool read_some(int timeout_ms);
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int terminal_ = -1;
  std::string errors_text_;
};
