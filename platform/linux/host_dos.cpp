// The DOS services on Linux, their start and end: the PSP with the command tail, the environment
// block that names the program's file, the disk transfer area and version, and the end of the
// program. The services themselves are in the host_*.cpp files beside this one, by concern.
#include "platform/linux/host_dos.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/command_line.h"
#include "platform/linux/host_paths.h"
#include "platform/linux/host_process.h"
#include "platform/staged_files.h"

extern char** environ;

namespace dos {
namespace {

constexpr std::size_t ENVIRONMENT_STRINGS_LIMIT = 32768;  // the most a DOS environment holds

}  // namespace

HostDos::HostDos(int argc, const char* const* args, const char* program_path)
    : self_host_path_(program_path != nullptr ? program_path : "/proc/self/exe"),
      self_is_running_file_(program_path == nullptr) {
  host_process::prepare();
  console_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;

  // The PSP, its command tail the program's words.
  start_psp([&](char* tail, std::size_t& length) {
    command_line::Refusal refused;
    command_line::make_tail(argc, args, tail, length, refused);
  });

  // The environment block: the process's strings, an empty string, a count of 1 and the
  // program's full path in code page 437. That path is what messages show; the file itself is
  // opened directly (open_file knows the path), so the name of its directory, its length or its
  // deletion while the program runs do not matter.
  char host_path[PROGRAM_PATH_SIZE];
  const char* shown = self_host_path_;
  if (program_path == nullptr) {
    const ssize_t n = ::readlink(self_host_path_, host_path, sizeof host_path - 1);
    if (n > 0) {
      host_path[n] = '\0';
      shown = host_path;
    }
  }
  char dos_path[PROGRAM_PATH_SIZE];
  to_dos_string(shown, dos_path, sizeof dos_path);

  std::size_t strings = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::size_t len = std::strlen(*e) + 1;
    if (strings + len > ENVIRONMENT_STRINGS_LIMIT) break;
    strings += len;
  }
  const std::size_t path_len = std::strlen(dos_path) + 1;
  environment_size_ = strings + 1 + 2 + path_len;
  void* environment = ::mmap(nullptr, environment_size_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (environment == MAP_FAILED) {
    // Without room for the strings: the empty environment, its count and the path alone.
    strings = 0;
    environment = static_cast<void*>(fallback_environment_);
    environment_size_ = 0;
  }
  environment_ = static_cast<std::uint8_t*>(environment);
  std::size_t at = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::size_t len = std::strlen(*e) + 1;
    if (at + len > strings) break;
    std::memcpy(environment_ + at, *e, len);
    at += len;
  }
  environment_[at++] = 0;
  environment_[at++] = 1;  // the count of strings behind, a 16-bit field
  environment_[at++] = 0;
  std::memcpy(environment_ + at, dos_path, path_len);
  self_dos_path_ = reinterpret_cast<const char*>(environment_ + at);
}

HostDos::~HostDos() {
  staged::discard_all();
  flush_console();
  for (std::size_t i = 0; i < block_count_; ++i) ::munmap(blocks_[i].mapping, blocks_[i].size);
  if (environment_size_ != 0) ::munmap(environment_, environment_size_);
}

void HostDos::set_target_directory(const char* dos_directory) {
  char host[HOST_PATH_SIZE];
  if (to_host_path(dos_directory, host) == OK) tree_.set_target(host);
}

void HostDos::end_program(std::uint8_t exit_code) {
  staged::discard_all();
  flush_console();
  std::exit(exit_code);
}

}  // namespace dos
