// What the tools ask of and set for their own process, on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <string>

#include "host/tools/process.h"
#include "host/win32_host.h"

namespace host {

// The C runtime's heap keeps freed blocks for reuse as it is; its standard streams would turn LF
// into CR LF and stop at a Ctrl+Z.
void set_up_process() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

std::string own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // With '/' between the parts, as the tools compose paths; Windows takes either.
  std::string narrow = win32::narrow(path);
  for (char& c : narrow) {
    if (c == '\\') c = '/';
  }
  return narrow;
}

const char* native_host() { return "windows"; }

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return 1;
}

}  // namespace host
