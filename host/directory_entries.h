// The entries of a directory as the kernel gives them (getdents64), read into a buffer of the
// caller's frame: no allocation, no C library directory stream.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace directory_entries {

// One entry of getdents64's buffer.
struct Entry {
  std::uint64_t inode;
  std::int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Calls visit(name) for each entry of the directory `directory` (a descriptor; one opened with
// O_PATH will do) until it returns true. False when the directory cannot be read.
template <class Visit>
bool visit_each(int directory, Visit visit) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  alignas(8) char entries[4096];
  bool done = false;
  for (long got;
       !done && (got = ::syscall(SYS_getdents64, listing, entries, sizeof entries)) > 0;) {
    for (long at = 0; at < got && !done;) {
      const auto* entry = reinterpret_cast<const Entry*>(entries + at);
      at += entry->length;
      done = visit(static_cast<const char*>(entry->name));
    }
  }
  ::close(listing);
  return true;
}

}  // namespace directory_entries
