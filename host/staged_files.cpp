// The files in progress (a member's, a command's output), in a fixed table that a signal handler
// may walk. Where the file system has them, such a file is an unnamed one (O_TMPFILE), which no
// reader can find and nothing needs to remove: a new file is linked in under the target's name
// once it has proved good, a replacement gets a name of its own beside the target only then, just
// before it is renamed over it. On a file system without unnamed files every file gets that name
// from the start, and a new one is moved in only where no file exists. A temporary file's name
// carries a mark derived from its inode: a named temporary file that a killed run left is known
// by that mark and its owner, and removed by the next run that creates a file in its directory;
// a user's file that merely has such a name is left alone.
#include "host/staged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/directory_entries.h"
#include "host/host_faults.h"

namespace staged {
namespace {

constexpr std::size_t PATH_SIZE = 1024;
// The temporary file's name: '.', the target's name (at most NAME_KEPT bytes of it), MARK and
// SUFFIX_DIGITS lower-case hexadecimal digits.
constexpr std::size_t NAME_KEPT = 200;
constexpr char MARK[] = ".sfx-";
constexpr std::size_t MARK_LENGTH = sizeof MARK - 1;
constexpr std::size_t SUFFIX_DIGITS = 8;
constexpr char HEX[] = "0123456789abcdef";
constexpr int ATTEMPTS = 64;
// The extractor has one file open for writing at a time; the table leaves room for a few more.
// A host tool that writes many files at once builds this file with a larger table.
#if defined(SFX_STAGED_SLOTS)
constexpr int SLOTS = SFX_STAGED_SLOTS;
#else
constexpr int SLOTS = 4;
#endif
// renameat2's flag that refuses to replace an existing target (RENAME_NOREPLACE).
constexpr unsigned RENAME_EXCLUSIVE = 1;
// Extended attributes that belong to a file's contents, not to its place: capabilities would
// grant the new contents what the old file had, as a setuid bit would; signatures would be false.
constexpr const char* CONTENT_ATTRIBUTES[] = {"security.capability", "security.ima",
                                              "security.evm"};

struct Slot {
  volatile int fd = -1;    // -1: free; set last, so that a handler sees a whole slot
  int directory = -1;      // the target's directory, a descriptor of this slot's own
  bool named = false;      // a file with the temporary name below; else an unnamed one
  bool replacing = false;  // the target existed when the file was made
  bool take_over = true;   // a replacement takes over the mode, owner and attributes
  char temporary[1 + NAME_KEPT + MARK_LENGTH + SUFFIX_DIGITS + 1];  // its name there
  char target[PATH_SIZE];                                           // the target's name there
};

Slot slots[SLOTS];
unsigned names_made = 0;
// Set once the file system has refused an unnamed file: named ones from then on.
bool unnamed_refused = false;
// The directories already cleared of temporary files that killed runs left: the last CLEARED_KEPT,
// each new one taking the place of the oldest.
struct DirectoryId {
  dev_t device;
  ino_t inode;
};
constexpr unsigned CLEARED_KEPT = 8;
DirectoryId cleared[CLEARED_KEPT];
unsigned cleared_count = 0;  // entries in use
unsigned cleared_next = 0;   // the entry the next directory takes
// The file never replaced (keep_in_place); an inode of 0 is none.
DirectoryId kept{};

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

// Writes the temporary file's name for the target name into out: its digits those of value.
void temporary_name(const char* name, std::uint32_t value, char* out) {
  std::size_t name_length = std::strlen(name);
  if (name_length > NAME_KEPT) name_length = NAME_KEPT;
  char* p = out;
  *p++ = '.';
  std::memcpy(p, name, name_length);
  p += name_length;
  std::memcpy(p, MARK, MARK_LENGTH);
  p += MARK_LENGTH;
  for (std::size_t i = 0; i < SUFFIX_DIGITS; ++i, value >>= 4) *p++ = HEX[value & 15];
  *p = '\0';
}

// Digits unpredictable enough that names made by other programs do not collide; O_EXCL settles
// the rest. For the first name of a file created named, before it can carry its mark.
std::uint32_t fresh_digits() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(::getpid()) << 12) ^
         (++names_made * 0x9E3779B9u);
}

// The digits that mark the file of inode `inode` as a temporary file of this user's runs, in
// MARK_VARIANTS variants for names already taken: a mix of the inode, the user and a constant of
// this writer's own. A user's file that merely has a temporary file's name has them by chance
// only (MARK_VARIANTS in 2^32), so the clearing of left files takes no user's file for one.
constexpr unsigned MARK_VARIANTS = 8;
std::uint32_t mark_digits(ino_t inode, unsigned variant) {
  std::uint64_t v = static_cast<std::uint64_t>(inode) ^
                    (static_cast<std::uint64_t>(::geteuid()) << 40) ^ 0x5D3A7E1C96B24F08u ^
                    (variant * 0x9E3779B97F4A7C15u);
  v = (v ^ (v >> 33)) * 0xFF51AFD7ED558CCDu;
  v = (v ^ (v >> 33)) * 0xC4CEB9FE1A85EC53u;
  return static_cast<std::uint32_t>(v ^ (v >> 33));
}

// Whether the temporary file name `name` carries the mark of the file of inode `inode`.
bool carries_mark(const char* name, ino_t inode) {
  const char* tail = name + std::strlen(name) - SUFFIX_DIGITS;
  for (unsigned variant = 0; variant < MARK_VARIANTS; ++variant) {
    std::uint32_t value = mark_digits(inode, variant);
    std::size_t i = 0;
    for (; i < SUFFIX_DIGITS && tail[i] == HEX[value & 15]; ++i, value >>= 4) {
    }
    if (i == SUFFIX_DIGITS) return true;
  }
  return false;
}

// Whether name has the form temporary_name gives.
bool is_temporary_name(const char* name) {
  const std::size_t length = std::strlen(name);
  if (name[0] != '.' || length < 2 + MARK_LENGTH + SUFFIX_DIGITS) return false;
  const char* tail = name + length - SUFFIX_DIGITS;
  if (std::memcmp(tail - MARK_LENGTH, MARK, MARK_LENGTH) != 0) return false;
  for (std::size_t i = 0; i < SUFFIX_DIGITS; ++i) {
    if (std::strchr(HEX, tail[i]) == nullptr || tail[i] == '\0') return false;
  }
  return true;
}

// Removes, once per directory, the temporary files that runs ended by SIGKILL (or a crash) left:
// a regular file of this user with a temporary file's name that carries its inode's mark and that
// no run holds (each run holds a lock on its own while it exists).
void remove_left_temporaries(int directory) {
  struct stat st;
  if (::fstat(directory, &st) != 0) return;
  for (unsigned i = 0; i < cleared_count; ++i) {
    if (cleared[i].device == st.st_dev && cleared[i].inode == st.st_ino) return;
  }
  cleared[cleared_next] = {st.st_dev, st.st_ino};
  cleared_next = (cleared_next + 1) % CLEARED_KEPT;
  if (cleared_count < CLEARED_KEPT) ++cleared_count;
  directory_entries::visit_each(directory, [&](const char* name) {
    if (!is_temporary_name(name)) return false;
    const int fd =
        ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        carries_mark(name, st.st_ino) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(directory, name, 0);
    }
    ::close(fd);
    return false;
  });
}

// Whether an unnamed file can be linked in: by a privileged caller directly, by anyone through
// its path in /proc.
bool unnamed_files_linkable() {
  // The system call itself (a C library's faccessat brings along the emulation of its flags).
  return ::geteuid() == 0 || ::syscall(SYS_faccessat, AT_FDCWD, "/proc/self/fd", X_OK) == 0;
}

// Links the unnamed file fd in as name in directory; an errno on failure. A kernel that lets only
// privileged callers link a descriptor is given the descriptor's path in /proc instead.
int link_unnamed(int fd, int directory, const char* name) {
  if (!host_faults::fails(host_faults::Call::link, directory, name) &&
      ::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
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

// Gives the file fd what the file it replaces has: its mode (without setuid, setgid and sticky
// bits), when run as root its owner and group, and its extended attributes where the file system
// has them (but those of its contents), unless take_over is false. Failures are ignored: the
// member is written regardless. EACCES when the file to be replaced is the one kept in place
// (keep_in_place): moved or linked there since the creation looked.
int keep_attributes(int fd, int directory, const char* target, bool take_over) {
  // Only a file's: a link or a FIFO in the target's place gives nothing.
  struct stat st;
  if (::fstatat(directory, target, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return 0;
  }
  if (st.st_dev == kept.device && st.st_ino == kept.inode) return EACCES;
  if (!take_over) return 0;
  // The system calls themselves (a C library's fchmod may bring a fallback through /proc along).
  if (::geteuid() == 0) ::syscall(SYS_fchown, fd, st.st_uid, st.st_gid);
  ::syscall(SYS_fchmod, fd, st.st_mode & 0777);
  const int old = ::openat(directory, target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old < 0) return 0;
  char names[4096];
  const ssize_t listed = ::flistxattr(old, names, sizeof names);
  for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    const char* name = names + at;
    bool of_contents = false;
    for (const char* content : CONTENT_ATTRIBUTES) of_contents |= std::strcmp(name, content) == 0;
    char value[4096];
    const ssize_t size = of_contents ? -1 : ::fgetxattr(old, name, value, sizeof value);
    if (size >= 0) ::fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0);
  }
  ::close(old);
  return 0;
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

// Moves the file `from` in the directory open as `directory` to the name `to` there, only where
// no file exists at `to`. Returns 0, or the errno of the failure (EEXIST for a file there), the
// file then left where it is. Without an exclusive rename a link does the same, and without links
// (a last resort) the name is looked for just before the rename.
int move_exclusive(int directory, const char* from, const char* to) {
  if (::syscall(SYS_renameat2, directory, from, directory, to, RENAME_EXCLUSIVE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(directory, from, directory, to, 0) == 0) {
    ::unlinkat(directory, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st;
  if (::fstatat(directory, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

// Gives the file fd (of inode `inode`) in the slot's directory a name that carries its mark,
// by `name_as(candidate)`, which returns 0 or an errno. 0, or the errno of the failure: EEXIST
// when every variant of the name is taken.
template <typename NameAs>
int give_mark(Slot& slot, ino_t inode, NameAs name_as) {
  char marked[sizeof slot.temporary];
  for (unsigned variant = 0; variant < MARK_VARIANTS; ++variant) {
    temporary_name(slot.target, mark_digits(inode, variant), marked);
    const int error = name_as(marked);
    if (error == 0) std::strcpy(slot.temporary, marked);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives the slot's file a temporary name that carries its mark: the unnamed file fd linked in,
// or (fd < 0) a new file created under a fresh name and moved to its marked one before anything
// is written to it. A run killed in between leaves the file under the fresh name: litter that no
// run removes, but no file of the user's is ever taken for it. The file's descriptor, or -1 with
// errno set. Signals are held by the caller.
int name_file(Slot& slot, int fd, mode_t mode) {
  struct stat st;
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) return -1;
    const int error = give_mark(slot, st.st_ino, [&](const char* marked) {
      return link_unnamed(fd, slot.directory, marked);
    });
    if (error == 0) {
      slot.named = true;
      return fd;
    }
    errno = error;
    return -1;
  }
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    temporary_name(slot.target, fresh_digits(), slot.temporary);
    const int made =
        host_faults::fails(host_faults::Call::create_named, slot.directory, slot.temporary)
            ? -1
            : ::openat(slot.directory, slot.temporary,
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (made < 0 && errno == EEXIST) continue;
    if (made < 0) return -1;
    // Locked before it carries its mark: another run clearing the directory then never takes it
    // for one left.
    ::flock(made, LOCK_EX);
    int error = ::fstat(made, &st) == 0 ? 0 : errno;
    if (error == 0) {
      error = give_mark(slot, st.st_ino, [&](const char* marked) {
        return move_exclusive(slot.directory, slot.temporary, marked);
      });
    }
    if (error == 0) {
      slot.named = true;
      return made;
    }
    // Every marked name taken: a fresh file, of another inode, is tried.
    ::unlinkat(slot.directory, slot.temporary, 0);
    ::close(made);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Moves the file `temporary` in the directory open as `directory` to the name `target` there, only
// where no file exists at `target`. Returns 0, or the errno of the failure (EEXIST for a file that
// appeared there meanwhile), the temporary file then left where it is.
int place_new(int directory, const char* temporary, const char* target) {
  if (host_faults::fails(host_faults::Call::rename, directory, target)) return errno;
  return move_exclusive(directory, temporary, target);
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
  slot->replacing = replacing;
  slot->take_over = true;
  slot->named = false;
  remove_left_temporaries(slot->directory);

  int fd = -1;
  // Whether unnamed files can be linked in is the same for the whole run: asked once.
  static bool linkable_known = false;
  if (!linkable_known) {
    linkable_known = true;
    unnamed_refused = !unnamed_files_linkable();
  }
  if (!unnamed_refused) {
    fd = host_faults::fails(host_faults::Call::create_unnamed, slot->directory, name)
             ? -1
             : ::openat(slot->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // A kernel or file system without unnamed files; any other error is the creation's own.
    if (fd < 0) unnamed_refused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
  }
  if (fd >= 0) {
    // A replacement's file is named beside the target before it takes its place: the lock, kept
    // from then on, tells other runs it is no left one. A new file is linked in as the target.
    if (replacing) ::flock(fd, LOCK_EX);
    occupy(*slot, fd);
    return fd;
  }
  if (unnamed_refused) {
    const SignalsHeld held;
    fd = name_file(*slot, -1, mode);
    if (fd >= 0) {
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

int create_at_path(const char* path, mode_t mode) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const auto length = static_cast<std::size_t>(name - path);
  if (length >= PATH_SIZE) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char directory_path[PATH_SIZE] = ".";
  if (length != 0) {
    std::memcpy(directory_path, path, length);
    directory_path[length] = '\0';
  }
  const int directory = ::open(directory_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return -1;
  struct stat st;
  const bool exists = ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  const int fd = create(directory, name, mode, exists);
  const int error = errno;
  ::close(directory);
  errno = error;
  return fd;
}

void keep_in_place(dev_t device, ino_t inode) { kept = {device, inode}; }

void replace_as_new(int fd) {
  if (Slot* slot = fd >= 0 ? slot_of(fd) : nullptr) slot->take_over = false;
}

bool owns(int fd) { return fd >= 0 && slot_of(fd) != nullptr; }

int commit(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot == nullptr) return EBADF;
  if (!slot->named && !slot->replacing) {
    // A target that has appeared since the file was made is not replaced: nobody chose to. (An
    // unnamed file is had only on local file systems, where closing it loses nothing.) No named
    // file comes or goes, so a handler has nothing to remove: signals need not be held.
    const int error = link_unnamed(fd, slot->directory, slot->target);
    release(*slot, fd, false);
    return error;
  }
  const SignalsHeld held;
  int error =
      slot->replacing ? keep_attributes(fd, slot->directory, slot->target, slot->take_over) : 0;
  if (error != 0) {
    release(*slot, fd, slot->named);
    return error;
  }
  if (!slot->named) {
    // A replacement is named only now, just before it takes the target's place.
    if (name_file(*slot, fd, 0) < 0) {
      error = errno;
      release(*slot, fd, false);
      return error;
    }
  }
  // A close that fails may have lost written data: the target is then not replaced.
  if ((::close(fd) != 0 && errno != EINTR) ||
      host_faults::fails(host_faults::Call::close, slot->directory, slot->target)) {
    error = errno;
  }
  if (error == 0 && !slot->replacing) {
    error = place_new(slot->directory, slot->temporary, slot->target);
  } else if (error == 0 &&
             (host_faults::fails(host_faults::Call::rename, slot->directory, slot->target) ||
              ::renameat(slot->directory, slot->temporary, slot->directory, slot->target) != 0)) {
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
