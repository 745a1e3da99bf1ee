// Runs the benchmark's commands through fork and exec, timing them from the fork to the wait.
#include "bench/e2e/timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
            const std::string& stdout_path, bool quiet_stdout) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, STDIN_FILENO);
  if (!stdout_path.empty() || quiet_stdout) {
    const char* path = stdout_path.empty() ? "/dev/null" : stdout_path.c_str();
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
  }
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult run_timed(const Command& command) {
  namespace fs = std::filesystem;
  fs::remove_all(command.output_directory);
  fs::create_directories(command.output_directory);
  ::sync();

  RunResult result;
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = start(command.argv, command.cwd, command.stdout_path, true);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  result.seconds = std::chrono::duration<double>(end - begin).count();
  result.peak_rss_kb = usage.ru_maxrss;
  result.exit_code = exit_code_of(status);
  return result;
}

int run_helper(const std::vector<std::string>& argv, const std::string& stdout_path) {
  const pid_t pid = start(argv, "", stdout_path, false);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return exit_code_of(status);
}
