// A fault point at the host's system calls, for the tests: in the libraries the tests link
// (SFX_HOST_FAULTS), a test may make a system call of the DOS services fail with an errno of its
// choice, keyed by the call and the host path it concerns. The extractor image is built without
// it: each check is then the constant 0, and no code remains.
#pragma once

#include <cerrno>
#include <cstdint>

namespace host_faults {

// The system calls a fault can be injected into.
enum class Call : std::uint8_t {
  open,            // a file opened by its path (open_file)
  create_unnamed,  // the unnamed file of a member (O_TMPFILE); keyed by the target's path
  create_named,    // a member's file under its temporary name
  read,            // on a file: keyed by its path
  write,
  close,      // a member's file closed before it is put in place
  link,       // an unnamed file linked in by its descriptor; keyed by the name it gets
  rename,     // a member's file moved to the target's name; keyed by the target's path
  set_times,  // a file's modification time set
  map,        // memory mapped for a block of conventional memory; no path
};

#if defined(SFX_HOST_FAULTS)
// Decides whether the call on `path` fails: an errno, or 0 to let it run.
using Fault = int (*)(Call call, const char* path);
// The fault in force from now on; null for none.
void set(Fault fault);

// The errno the fault gives the call, or 0. The path is that of `name` in the directory open as
// `directory` (a relative name; AT_FDCWD: as it stands), or, without a name, the file open as the
// descriptor `directory`.
int injected(Call call, int directory, const char* name = nullptr);
#else
constexpr int injected(Call, int, const char* = nullptr) { return 0; }
#endif

// Whether the call fails by the fault: then errno holds the fault's errno.
inline bool fails(Call call, int directory, const char* name = nullptr) {
  const int error = injected(call, directory, name);
  if (error != 0) errno = error;
  return error != 0;
}

}  // namespace host_faults
