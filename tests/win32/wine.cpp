// Wine started as real processes with a prefix and a server of the tests' own.
#include "tests/win32/wine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

std::string first_program(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

// Runs argv in cwd with its standard descriptors on /dev/null and waits for it alone (not for what
// it leaves running, such as Wine's server and services, which would hold pipes open); killed
// after timeout_seconds. Returns its exit code, or -1.
int run_quietly(const std::vector<std::string>& argv, const std::string& cwd, int timeout_seconds) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Wine::Wine(const std::string& prefix_dir) : prefix_(prefix_dir) {
  // Debian keeps the 64-bit loader and server beside each other; `wine` alone asks for the
  // 32-bit part too.
  loader_ = first_program({"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"});
  server_ = first_program(
      {"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "/usr/bin/wineserver"});
  if (loader_.empty() || server_.empty()) {
    reason_ = "wine not found: the Windows image is not run (scripts/bootstrap windows)";
    return;
  }
  std::error_code ignored;
  fs::remove_all(prefix_, ignored);
  fs::create_directories(prefix_);
  // The server stays until it is told to go (-p), so that each program need not start one.
  std::vector<std::string> start = command({});
  start.push_back(server_);
  start.push_back("-p");
  run_quietly(start, prefix_, 60);
  std::vector<std::string> boot = command({});
  boot.push_back(loader_);
  boot.push_back("wineboot");
  boot.push_back("--init");
  const int booted = run_quietly(boot, prefix_, 300);
  if (booted != 0) {
    reason_ = "wine cannot make a prefix here (wineboot ended with " + std::to_string(booted) + ")";
  }
}

Wine::~Wine() {
  if (server_.empty()) return;
  std::vector<std::string> stop = command({});
  stop.push_back(server_);
  stop.push_back("-k");
  run_quietly(stop, prefix_, 60);
}

std::vector<std::string> Wine::command(const std::vector<std::string>& environment) const {
  // No Mono or Gecko installer is offered, and no window can open.
  std::vector<std::string> argv = {"/usr/bin/env",    "-u",
                                   "DISPLAY",         "-u",
                                   "WAYLAND_DISPLAY", "WINEPREFIX=" + prefix_,
                                   "WINEDEBUG=-all",  "WINEDLLOVERRIDES=mscoree,mshtml=",
                                   "WINEARCH=win64"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  return argv;
}

bool Wine::runs_32_bit() const {
  // The 64-bit loader hands a 32-bit program to the 32-bit loader beside it.
  return available() && ::access((fs::path(loader_).parent_path() / "wine").c_str(), X_OK) == 0;
}

void Wine::map_drive(char letter, const std::string& dir) const {
  const std::string drive = prefix_ + "/dosdevices/" + letter + ":";
  std::error_code ignored;
  fs::remove(drive, ignored);
  if (!dir.empty()) fs::create_directory_symlink(dir, drive);
}

const Wine& shared_wine() {
  static const Wine instance(test_paths::binary_dir() + "/win32/wine-prefix");
  return instance;
}

std::vector<std::string> Wine::command(const std::vector<std::string>& environment,
                                       const std::string& exe,
                                       const std::vector<std::string>& args) const {
  std::vector<std::string> argv = command(environment);
  argv.push_back(loader_);
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessResult Wine::run(const std::string& exe, const std::vector<std::string>& args,
                        const std::string& stdin_bytes, const std::string& cwd,
                        const std::vector<std::string>& environment) const {
  return run_process(command(environment, exe, args), stdin_bytes, cwd, 120);
}
