// Runs the benchmark's commands as child processes, timing them from the start to the wait; the
// CPU time comes from the rusage the wait reports.
#include "bench/e2e/timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace {

// posix_spawn rather than fork: the child does not copy this program's page tables, which would
// cost the first commands of a run more than the last ones.
pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
            const std::string& stdout_path, bool quiet_stdout) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!stdout_path.empty() || quiet_stdout) {
    const char* path = stdout_path.empty() ? "/dev/null" : stdout_path.c_str();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Waits for the child; its rusage covers it and the children it waited for in turn (tar's
// decompressor, say).
int wait_for(pid_t pid, double* cpu_seconds = nullptr) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  if (cpu_seconds != nullptr) {
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    *cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return status;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

namespace {

RunResult run_once(const Command& command) {
  namespace fs = std::filesystem;
  fs::remove_all(command.output_directory);
  fs::create_directories(command.output_directory);
  ::sync();

  RunResult result;
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = start(command.argv, command.cwd, command.stdout_path, true);
  const int status = wait_for(pid, &result.cpu_seconds);
  const auto end = std::chrono::steady_clock::now();
  result.seconds = std::chrono::duration<double>(end - begin).count();
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace

RunResult run_timed(const Command& command) {
  const RunResult warm_up = run_once(command);
  if (warm_up.exit_code != 0) return warm_up;
  return run_once(command);
}

int run_helper(const std::vector<std::string>& argv, const std::string& stdout_path,
               const std::string& cwd) {
  return exit_code_of(wait_for(start(argv, cwd, stdout_path, false)));
}
