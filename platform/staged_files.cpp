// The temporary files of members in progress, in a fixed table that a signal handler may walk.
#include "platform/staged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace staged {
namespace {

constexpr std::size_t PATH_SIZE = 1024;
// The temporary file's name: '.', the target's name (at most NAME_KEPT bytes of it), '.' and
// SUFFIX_DIGITS hexadecimal digits.
constexpr std::size_t NAME_KEPT = 200;
constexpr std::size_t SUFFIX_DIGITS = 8;
constexpr int ATTEMPTS = 64;
// The extractor has one file open for writing at a time; the table leaves room for a few more.
constexpr int SLOTS = 4;

struct Slot {
  volatile int fd = -1;  // -1: free; set last, so that a handler sees a whole slot
  int directory = -1;    // the target's directory, a descriptor of this slot's own
  char temporary[1 + NAME_KEPT + 1 + SUFFIX_DIGITS + 1];  // the temporary file's name there
  char target[PATH_SIZE];                                 // the target's name there
};

Slot slots[SLOTS];
unsigned names_made = 0;

// The slot of fd; -1 finds a free one.
Slot* slot_of(int fd) {
  for (Slot& slot : slots) {
    if (slot.fd == fd) return &slot;
  }
  return nullptr;
}

// Signals are held while a slot changes hands, so that a handler never meets a temporary file
// that exists but is not in the table yet.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// One candidate name for the temporary file of the target name into out.
void temporary_name(const char* name, char* out) {
  std::size_t name_length = std::strlen(name);
  if (name_length > NAME_KEPT) name_length = NAME_KEPT;
  // Unpredictable enough that names made by other programs do not collide; O_EXCL settles the
  // rest.
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint32_t value = static_cast<std::uint32_t>(now.tv_nsec) ^
                        (static_cast<std::uint32_t>(::getpid()) << 12) ^
                        (++names_made * 0x9E3779B9u);
  char* p = out;
  *p++ = '.';
  std::memcpy(p, name, name_length);
  p += name_length;
  *p++ = '.';
  for (std::size_t i = 0; i < SUFFIX_DIGITS; ++i, value >>= 4)
    *p++ = "0123456789abcdef"[value & 15];
  *p = '\0';
}

// Closes the slot's file and its directory and frees it; with remove, the temporary file goes.
void release(Slot& slot, int fd, bool remove) {
  ::close(fd);
  if (remove) ::unlinkat(slot.directory, slot.temporary, 0);
  ::close(slot.directory);
  slot.directory = -1;
}

}  // namespace

int create(int directory, const char* name, mode_t mode) {
  if (std::strlen(name) >= PATH_SIZE) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const SignalsHeld held;
  Slot* slot = slot_of(-1);
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  slot->directory = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (slot->directory < 0) return -1;
  int fd = -1;
  for (int attempt = 0; attempt < ATTEMPTS && fd < 0; ++attempt) {
    temporary_name(name, slot->temporary);
    fd = ::openat(slot->directory, slot->temporary,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    ::close(slot->directory);
    slot->directory = -1;
    errno = error;
    return -1;
  }
  std::strcpy(slot->target, name);
  slot->fd = fd;
  return fd;
}

bool owns(int fd) { return fd >= 0 && slot_of(fd) != nullptr; }

int commit(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot == nullptr) return EBADF;
  int error = 0;
  // A close that fails may have lost written data: the target is then not replaced.
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  if (error == 0 &&
      ::renameat(slot->directory, slot->temporary, slot->directory, slot->target) != 0) {
    error = errno;
  }
  const SignalsHeld held;
  if (error != 0) ::unlinkat(slot->directory, slot->temporary, 0);
  ::close(slot->directory);
  slot->directory = -1;
  slot->fd = -1;
  return error;
}

void discard(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot == nullptr) return;
  const SignalsHeld held;
  release(*slot, fd, true);
  slot->fd = -1;
}

void discard_all() {
  for (Slot& slot : slots) {
    const int fd = slot.fd;
    if (fd < 0) continue;
    release(slot, fd, true);
    slot.fd = -1;
  }
}

}  // namespace staged
