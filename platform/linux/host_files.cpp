// DOS files and directories on Linux: DOS paths and error codes on one side, POSIX calls on the
// other; files made below the target through staged files, the program's own file, and the
// directory search of find first.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/directory_entries.h"
#include "host/dos_time.h"
#include "host/host_faults.h"
#include "platform/linux/host_dos.h"
#include "platform/linux/host_paths.h"
#include "host/staged_files.h"

namespace dos {
namespace {

// DTA fields that find first fills.
constexpr std::size_t DTA_ATTRIBUTE = 0x15;
constexpr std::size_t DTA_TIME = 0x16;
constexpr std::size_t DTA_DATE = 0x18;
constexpr std::size_t DTA_SIZE_FIELD = 0x1A;
constexpr std::size_t DTA_NAME = 0x1E;

// Whether the user may write the entry `name` of `directory` (0, or -1 with errno set): the
// kernel's own check, without the emulation of flags that a C library may bring along.
int may_write(int directory, const char* name) {
  return static_cast<int>(::syscall(SYS_faccessat, directory, name, W_OK));
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool parent_is_directory(const char* host_path) {
  char parent[HOST_PATH_SIZE];
  std::strcpy(parent, host_path);
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) return true;  // the current directory
  if (slash == parent)
    slash[1] = '\0';
  else
    *slash = '\0';
  struct stat st;
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS code a DOS program would see for a failed path operation.
std::uint16_t path_error(int error, const char* host_path, bool creating) {
  switch (error) {
    case ENOENT:
      if (creating) return PATH_NOT_FOUND;
      return parent_is_directory(host_path) ? FILE_NOT_FOUND : PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
    case ELOOP:  // a symbolic link where a file is created: never followed
      return ACCESS_DENIED;
    // A full disk (blocks or inodes) and a read-only file system are disk errors, not a name
    // that was refused.
    case ENOSPC:
    case EDQUOT:
      return INSUFFICIENT_DISK_SPACE;
    case EROFS:
      return WRITE_PROTECTED;
    case EMFILE:
    case ENFILE:
      return TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return INSUFFICIENT_MEMORY;
    default:
      return GENERAL_FAILURE;
  }
}

// The DOS code for a file that cannot be created because a directory of its path is missing:
// path not found, or, when the nearest directory of the path that exists lies on a read-only file
// system (where no directory can be made either), the disk error that a write-protected disk is.
std::uint16_t missing_directory_error(const char* host_path) {
  char path[HOST_PATH_SIZE];
  std::strcpy(path, host_path);
  for (;;) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
      std::strcpy(path, ".");
    } else {
      slash[slash == path ? 1 : 0] = '\0';
    }
    struct statfs fs;
    if (::statfs(path, &fs) == 0) {
      return (fs.f_flags & ST_RDONLY) != 0 ? WRITE_PROTECTED : PATH_NOT_FOUND;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || slash == nullptr || slash == path) {
      return PATH_NOT_FOUND;
    }
  }
}

// DOS wildcard match of a file name: '*' any run of characters, '?' any one, letters without case.
bool wildcard_match(const char* pattern, const char* name) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; };
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    for (const char* n = name;; ++n) {
      if (wildcard_match(pattern + 1, n)) return true;
      if (*n == '\0') return false;
    }
  }
  if (*name == '\0') return false;
  if (*pattern != '?' && upper(*pattern) != upper(*name)) return false;
  return wildcard_match(pattern + 1, name + 1);
}

// The entry `name` of the directory `directory`, its stat in st, as find first reports it.
void fill_dta(std::uint8_t* dta, int directory, const char* name, const struct stat& st) {
  char dos_name[HOST_PATH_SIZE];
  to_dos_string(name, dos_name, sizeof dos_name);
  std::memset(dta + DTA_ATTRIBUTE, 0, DTA_SIZE - DTA_ATTRIBUTE);
  std::uint8_t attribute = 0;
  if (S_ISDIR(st.st_mode)) attribute |= ATTR_DIRECTORY;
  if (may_write(directory, name) != 0) attribute |= ATTR_READ_ONLY;
  dta[DTA_ATTRIBUTE] = attribute;
  std::uint16_t date, time;
  dos_date_time::dos_from_local_time(st.st_mtime, date, time);
  put_u16(dta + DTA_TIME, time);
  put_u16(dta + DTA_DATE, date);
  const auto size = static_cast<std::uint32_t>(st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : st.st_size);
  for (int i = 0; i < 4; ++i) dta[DTA_SIZE_FIELD + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // The name field holds 12 characters and its NUL (the memset above).
  std::memcpy(dta + DTA_NAME, dos_name, ::strnlen(dos_name, 12));
}

// The running program's ELF header, where the linker places it: the start of the first loaded
// segment, which holds the program headers too.
extern "C" const char __ehdr_start[] __attribute__((weak, visibility("hidden")));

// Whether the file open as fd begins with the running program's first loaded segment (its code
// and constant data, never changed while it runs): the file is the program's own.
bool is_running_image(int fd) {
  const char* base = __ehdr_start;
  if (base == nullptr) return false;
  ElfW(Ehdr) header;
  std::memcpy(&header, base, sizeof header);
  std::size_t size = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, base + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_offset == 0) size = segment.p_filesz;
  }
  char chunk[4096];
  for (std::size_t at = 0; at < size;) {
    const std::size_t want = size - at < sizeof chunk ? size - at : sizeof chunk;
    const ssize_t n = ::pread(fd, chunk, want, static_cast<off_t>(at));
    if (n <= 0 || std::memcmp(chunk, base + at, static_cast<std::size_t>(n)) != 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return size != 0;
}

bool matches_attributes(const struct stat& st, std::uint16_t attributes) {
  return !S_ISDIR(st.st_mode) || (attributes & ATTR_DIRECTORY) != 0;
}

// Whether the file `name` that exists in `directory` (its lstat in st) may be replaced as DOS
// would let function 3Ch truncate it: no directory or symbolic link (never followed) in its place,
// a file the user may write, and, in a directory with the sticky bit, one the user may remove.
std::uint16_t replaceable(int directory, const char* name, const struct stat& st) {
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return ACCESS_DENIED;
  if (may_write(directory, name) != 0) return path_error(errno, "", true);
  const uid_t user = ::geteuid();
  if (user == 0 || st.st_uid == user) return OK;
  struct stat parent;
  if (::fstat(directory, &parent) == 0 && (parent.st_mode & S_ISVTX) != 0 &&
      parent.st_uid != user) {
    return ACCESS_DENIED;
  }
  return OK;
}

}  // namespace

HostDos::KnownPosition* HostDos::known_position(int handle) {
  for (KnownPosition& known : known_positions_) {
    if (known.handle == handle) return &known;
  }
  return nullptr;
}

void HostDos::forget_position(Handle handle) {
  if (KnownPosition* known = known_position(handle)) known->handle = -1;
  if (ReadAhead* ahead = read_ahead_of(handle)) ahead->handle = -1;
}

HostDos::ReadAhead* HostDos::read_ahead_of(int handle) {
  for (ReadAhead& ahead : read_ahead_) {
    if (ahead.handle == handle) return &ahead;
  }
  return nullptr;
}

std::uint16_t HostDos::make_directory(const char* path) {
  before_file_service();
  absent_[0] = '\0';
  char host[HOST_PATH_SIZE];
  if (const std::uint16_t e = to_host_path(path, host)) return e;
  int directory;
  const char* name;
  if (const int error = tree_.locate(host, directory, name)) return path_error(error, host, true);
  if (::mkdirat(directory, name, 0777) == 0) return OK;
  return path_error(errno, host, true);
}

std::uint16_t HostDos::create_file(const char* path, std::uint16_t attribute, Handle& handle) {
  before_file_service();
  // Created right after find first found nothing there (the extractor's existence test).
  const bool known_absent = absent_[0] != '\0' && std::strcmp(path, absent_) == 0;
  absent_[0] = '\0';
  char host[HOST_PATH_SIZE];
  if (const std::uint16_t e = to_host_path(path, host)) return e;
  int directory;
  const char* name;
  if (const int error = tree_.locate(host, directory, name)) {
    return error == ENOENT ? missing_directory_error(host) : path_error(error, host, true);
  }
  if (*name == '\0') return ACCESS_DENIED;  // a directory's path
  // What DOS would refuse is refused before anything is written. An existing file is never
  // opened: the new one is written beside it and replaces it when it is closed (close_file).
  bool exists = false;
  if (!known_absent) {
    struct stat st;
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (self_opened_ && st.st_dev == self_device_ && st.st_ino == self_inode_) {
        return ACCESS_DENIED;  // the own file, under its name or another link's
      }
      if (const std::uint16_t e = replaceable(directory, name, st)) return e;
      exists = true;
    } else if (errno != ENOENT) {
      return path_error(errno, host, true);
    }
  }
  const mode_t mode = (attribute & ATTR_READ_ONLY) ? 0444 : 0666;
  const int fd = staged::create(directory, name, mode, exists);
  if (fd < 0) return path_error(errno, host, true);
  if (fd >= 0xFFFF) {
    staged::discard(fd);
    return TOO_MANY_OPEN_FILES;
  }
  handle = static_cast<Handle>(fd);
  forget_position(handle);
  return OK;
}

std::uint16_t HostDos::open_file(const char* path, std::uint8_t access, Handle& handle) {
  before_file_service();
  // The program's own file is opened as the file that runs, whatever its name has become.
  char converted[HOST_PATH_SIZE];
  const char* host = self_host_path_;
  if (std::strcmp(path, self_dos_path_) != 0) {
    if (const std::uint16_t e = to_host_path(path, converted)) return e;
    host = converted;
  }
  const int flags = (access & 3) == 0 ? O_RDONLY : (access & 3) == 1 ? O_WRONLY : O_RDWR;
  int fd = -1;
  if (!host_faults::fails(host_faults::Call::open, AT_FDCWD, host)) {
    fd = host == self_host_path_ ? open_self() : ::openat(AT_FDCWD, host, flags | O_CLOEXEC);
  }
  if (fd < 0) return path_error(errno, host, false);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fd >= 0xFFFF) {
    ::close(fd);
    return fd >= 0xFFFF ? TOO_MANY_OPEN_FILES : ACCESS_DENIED;
  }
  if (host == self_host_path_) {
    self_opened_ = true;
    self_device_ = st.st_dev;
    self_inode_ = st.st_ino;
    staged::keep_in_place(st.st_dev, st.st_ino);
  }
  handle = static_cast<Handle>(fd);
  forget_position(handle);
  if ((access & 3) == 0) {
    if (KnownPosition* free_place = known_position(-1)) {
      *free_place = {fd, 0};
      ReadAhead* const ahead = read_ahead_of(-1);
      if (host == self_host_path_ && ahead != nullptr) {
        ahead->handle = fd;
        ahead->length = 0;
      }
    }
  }
  return OK;
}

// The own file, read only: /proc/self/exe is the running file whatever its name has become.
// Without /proc, the file by the name it was started by (AT_EXECFN, then argv[0]), taken only
// when it holds the running image.
int HostDos::open_self() {
  int fd = ::openat(AT_FDCWD, self_host_path_, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || !self_is_running_file_) return fd;
  const int error = errno;
  const char* const names[] = {reinterpret_cast<const char*>(::getauxval(AT_EXECFN)),
                               invoked_name_};
  for (const char* name : names) {
    if (name == nullptr) continue;
    fd = ::openat(AT_FDCWD, name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && is_running_image(fd)) return fd;
    if (fd >= 0) ::close(fd);
  }
  errno = error;
  return -1;
}

std::uint16_t HostDos::close_file(Handle handle) {
  before_file_service();
  forget_position(handle);
  if (staged::owns(handle)) {
    // The member proved good: its file takes the target's place.
    const int error = staged::commit(handle);
    if (error != 0) return path_error(error, "", true);
    return OK;
  }
  if (::close(handle) == 0) return OK;
  return errno == EINTR ? OK : INVALID_HANDLE;
}

std::uint16_t HostDos::read_file(Handle handle, void* buffer, std::uint16_t count,
                                 std::uint16_t& done) {
  before_file_service();
  KnownPosition* const known = known_position(handle);
  ReadAhead* const ahead = known != nullptr ? read_ahead_of(handle) : nullptr;
  std::size_t total = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (total < count) {
    // One fault check, and at most one system call, for each piece read.
    const std::uint64_t at = known != nullptr ? known->position + total : 0;
    ssize_t n;
    if (host_faults::fails(host_faults::Call::read, handle)) {
      n = -1;
    } else if (ahead != nullptr &&
               (at - ahead->start < ahead->length || count - total < sizeof ahead->bytes)) {
      n = 1;
      if (at - ahead->start >= ahead->length) {
        n = ::pread(handle, ahead->bytes, sizeof ahead->bytes, static_cast<off_t>(at));
        if (n > 0) {
          ahead->start = at;
          ahead->length = static_cast<std::size_t>(n);
        }
      }
      if (n > 0) {
        const std::size_t held = ahead->start + ahead->length - at;
        n = static_cast<ssize_t>(count - total < held ? count - total : held);
        std::memcpy(bytes + total, ahead->bytes + (at - ahead->start), static_cast<std::size_t>(n));
      }
    } else {
      n = known != nullptr ? ::pread(handle, bytes + total, count - total, static_cast<off_t>(at))
                           : ::read(handle, bytes + total, count - total);
    }
    if (n > 0) {
      total += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      if (total != 0) break;  // what was read counts; the error comes again with the next read
      return io_error(errno, false);
    }
  }
  if (known != nullptr) known->position += total;
  done = static_cast<std::uint16_t>(total);
  return OK;
}

std::uint16_t HostDos::write_file(Handle handle, const void* buffer, std::uint16_t count,
                                  std::uint16_t& done) {
  before_file_service();
  forget_position(handle);
  if (count == 0) {
    // As on DOS, a write of nothing cuts the file at the current position.
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(handle, at) != 0) return io_error(errno, true);
    done = 0;
    return OK;
  }
  std::size_t total = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (total < count) {
    const ssize_t n = host_faults::fails(host_faults::Call::write, handle)
                          ? -1
                          : ::write(handle, bytes + total, count - total);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && total == 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
      return io_error(errno, true);
    } else {
      break;  // the disk is full: a short write
    }
  }
  done = static_cast<std::uint16_t>(total);
  return OK;
}

std::uint16_t HostDos::delete_file(const char* path) {
  before_file_service();
  absent_[0] = '\0';
  char host[HOST_PATH_SIZE];
  if (const std::uint16_t e = to_host_path(path, host)) return e;
  int directory;
  const char* name;
  if (const int error = tree_.locate(host, directory, name)) return path_error(error, host, false);
  if (::unlinkat(directory, name, 0) == 0) return OK;
  if (errno == ENOENT) return FILE_NOT_FOUND;
  return path_error(errno, host, false);
}

std::uint16_t HostDos::discard_file(Handle handle, const char* path) {
  if (staged::owns(handle)) {
    // The member failed: its temporary file goes, the target stays as it was.
    before_file_service();
    forget_position(handle);
    staged::discard(handle);
    return OK;
  }
  close_file(handle);
  return delete_file(path);
}

std::uint16_t HostDos::seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                            std::uint32_t& position) {
  before_file_service();
  if (KnownPosition* const known = known_position(handle)) {
    std::int64_t base = 0;
    if (origin == SeekOrigin::CURRENT) base = static_cast<std::int64_t>(known->position);
    if (origin == SeekOrigin::END) {
      struct stat st;
      if (::fstat(handle, &st) != 0) return INVALID_HANDLE;
      base = st.st_size;
    }
    const std::int64_t at =
        base + (origin == SeekOrigin::START
                    ? static_cast<std::int64_t>(distance)
                    : static_cast<std::int64_t>(static_cast<std::int32_t>(distance)));
    if (at < 0) return INVALID_FUNCTION;  // before the start, as lseek refuses it
    known->position = static_cast<std::uint64_t>(at);
    position = static_cast<std::uint32_t>(at);
    return OK;
  }
  off_t offset;
  int whence;
  switch (origin) {
    case SeekOrigin::START:
      offset = static_cast<off_t>(distance);
      whence = SEEK_SET;
      break;
    case SeekOrigin::CURRENT:
      offset = static_cast<std::int32_t>(distance);
      whence = SEEK_CUR;
      break;
    default:
      offset = static_cast<std::int32_t>(distance);
      whence = SEEK_END;
      break;
  }
  const off_t at = ::lseek(handle, offset, whence);
  if (at < 0) return errno == EBADF ? INVALID_HANDLE : INVALID_FUNCTION;
  position = static_cast<std::uint32_t>(at);
  return OK;
}

std::uint16_t HostDos::find_first(const char* path, std::uint16_t attributes) {
  before_file_service();
  absent_[0] = '\0';
  char host[HOST_PATH_SIZE];
  if (const std::uint16_t e = to_host_path(path, host)) return e;
  int directory;
  const char* name;
  if (tree_.locate(host, directory, name) != 0) return PATH_NOT_FOUND;
  struct stat st;

  if (std::strpbrk(name, "?*") == nullptr) {
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        if (std::strlen(path) < sizeof absent_) std::strcpy(absent_, path);
        return FILE_NOT_FOUND;
      }
      return path_error(errno, host, false);
    }
    // A symbolic link is found as what it leads to (a file of the DOS view), if anything.
    if (S_ISLNK(st.st_mode) && ::fstatat(directory, name, &st, 0) != 0) return FILE_NOT_FOUND;
    if (!matches_attributes(st, attributes)) return FILE_NOT_FOUND;
    fill_dta(dta_, directory, name, st);
    return OK;
  }

  // A wildcard in the last component: the first matching entry of the directory.
  char pattern[HOST_PATH_SIZE];
  to_dos_string(name, pattern, sizeof pattern);
  std::uint16_t result = FILE_NOT_FOUND;
  const bool listed = directory_entries::visit_each(directory, [&](const char* entry) {
    char dos_name[HOST_PATH_SIZE];
    if (!to_dos_string(entry, dos_name, sizeof dos_name)) return false;
    if (!wildcard_match(pattern, dos_name)) return false;
    if (::fstatat(directory, entry, &st, 0) != 0 || !matches_attributes(st, attributes)) {
      return false;
    }
    fill_dta(dta_, directory, entry, st);
    result = OK;
    return true;
  });
  if (!listed) return PATH_NOT_FOUND;
  return result;
}

}  // namespace dos
