// The temporary files of members in progress, in a fixed table that a signal handler may walk.
// Where the file system has them, a member's file is an unnamed one (O_TMPFILE), which no reader
// can find and nothing needs to remove: it is linked in under the target's name once the member
// has proved good. A file that replaces an existing one, and every file on a file system without
// unnamed files, gets a name of its own beside the target and is renamed over it.
#include "platform/staged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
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
  bool named = false;    // a file with the temporary name below; else an unnamed one
  char temporary[1 + NAME_KEPT + 1 + SUFFIX_DIGITS + 1];  // the temporary file's name there
  char target[PATH_SIZE];                                 // the target's name there
};

Slot slots[SLOTS];
unsigned names_made = 0;
// Set once the file system has refused an unnamed file: named ones from then on.
bool unnamed_refused = false;

// The slot of fd; -1 finds a free one.
Slot* slot_of(int fd) {
  for (Slot& slot : slots) {
    if (slot.fd == fd) return &slot;
  }
  return nullptr;
}

// Signals are held while a named file and its slot change hands, so that a handler never meets a
// temporary file that exists but is not in the table yet.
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

// Gives the slot its file: what a handler reads of it is in place before the descriptor is.
void occupy(Slot& slot, int fd) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  slot.fd = fd;
}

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

// Links the unnamed file fd in as name in directory; an errno on failure. A kernel that lets only
// privileged callers link a descriptor is given the descriptor's path in /proc instead.
int link_unnamed(int fd, int directory, const char* name) {
  if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT) return errno;
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(fd); n == 0 || v != 0; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
  }
  char* p = path + std::strlen(path);
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return ::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Closes the slot's file and its directory and frees the slot; a named file is removed first. A
// handler that interrupts this only repeats what is done already.
void release(Slot& slot, int fd, bool remove) {
  if (fd >= 0) ::close(fd);
  if (remove) ::unlinkat(slot.directory, slot.temporary, 0);
  ::close(slot.directory);
  slot.directory = -1;
  slot.fd = -1;
}

}  // namespace

int create(int directory, const char* name, mode_t mode, bool replacing) {
  if (std::strlen(name) >= PATH_SIZE) {
    errno = ENAMETOOLONG;
    return -1;
  }
  Slot* slot = slot_of(-1);
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  // The system call itself: a C library may follow it by a second one for old kernels.
  slot->directory = static_cast<int>(::syscall(SYS_fcntl, directory, F_DUPFD_CLOEXEC, 0));
  if (slot->directory < 0) return -1;
  std::strcpy(slot->target, name);

  int fd = -1;
  if (!replacing && !unnamed_refused) {
    fd = ::openat(slot->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      slot->named = false;
      occupy(*slot, fd);
      return fd;
    }
    // A kernel or file system without unnamed files; any other error is the creation's own.
    unnamed_refused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
  }
  if (replacing || unnamed_refused) {
    const SignalsHeld held;
    for (int attempt = 0; attempt < ATTEMPTS && fd < 0; ++attempt) {
      temporary_name(name, slot->temporary);
      fd = ::openat(slot->directory, slot->temporary,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) {
      slot->named = true;
      occupy(*slot, fd);
      return fd;
    }
  }
  const int error = errno;
  ::close(slot->directory);
  slot->directory = -1;
  errno = error;
  return -1;
}

bool owns(int fd) { return fd >= 0 && slot_of(fd) != nullptr; }

int commit(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot == nullptr) return EBADF;
  int error = 0;
  if (!slot->named) {
    // A target that has appeared since the file was made is not replaced: nobody chose to. (An
    // unnamed file is had only on local file systems, where closing it loses nothing.)
    error = link_unnamed(fd, slot->directory, slot->target);
    release(*slot, fd, false);
    return error;
  }
  // A close that fails may have lost written data: the target is then not replaced.
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  if (error == 0 &&
      ::renameat(slot->directory, slot->temporary, slot->directory, slot->target) != 0) {
    error = errno;
  }
  release(*slot, -1, error != 0);
  return error;
}

void discard(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot != nullptr) release(*slot, fd, slot->named);
}

void discard_all() {
  for (Slot& slot : slots) {
    const int fd = slot.fd;
    if (fd >= 0) release(slot, fd, slot.named);
  }
}

}  // namespace staged
