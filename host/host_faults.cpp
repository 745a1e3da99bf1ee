// The fault point of the tests' host layer: the host path of a call, handed to the fault in force.
#include "host/host_faults.h"

#if defined(SFX_HOST_FAULTS)

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host_faults {
namespace {

Fault installed = nullptr;

}  // namespace

void set(Fault fault) { installed = fault; }

int injected(Call call, int directory, const char* name) {
  if (installed == nullptr) return 0;
  char path[4096] = "";
  if (name == nullptr || (directory != AT_FDCWD && name[0] != '/')) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
  }
  if (name != nullptr) {
    if (path[0] != '\0') std::strncat(path, "/", sizeof path - std::strlen(path) - 1);
    std::strncat(path, name, sizeof path - std::strlen(path) - 1);
  }
  return installed(call, path);
}

}  // namespace host_faults

#endif
