// The DOS services on Linux: DOS paths and error codes on one side, POSIX calls on the other.
#include "platform/host_dos.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/directory_entries.h"
#include "platform/dos_clock.h"
#include "platform/host_faults.h"
#include "platform/host_process.h"
#include "platform/staged_files.h"

extern char** environ;

namespace dos {
namespace {

constexpr std::size_t HOST_PATH_SIZE = 1024;
constexpr std::size_t ENVIRONMENT_STRINGS_LIMIT = 32768;  // the most a DOS environment holds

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

// A DOS path as a host path: separators become '/', code page 437 bytes become UTF-8. A drive
// prefix names no drive on this host.
std::uint16_t to_host_path(const char* dos_path, char (&out)[HOST_PATH_SIZE]) {
  const auto* p = reinterpret_cast<const unsigned char*>(dos_path);
  if (p[0] != 0 && p[1] == ':') return INVALID_DRIVE;
  std::size_t n = 0;
  for (; *p != 0; ++p) {
    char utf8[4];
    const std::size_t len =
        *p == '\\' ? (utf8[0] = '/', 1) : cp437::put_utf8(cp437::to_unicode(*p, false), utf8);
    if (n + len >= HOST_PATH_SIZE) return PATH_NOT_FOUND;
    std::memcpy(out + n, utf8, len);
    n += len;
  }
  out[n] = '\0';
  return OK;
}

// A host string (UTF-8) as code page 437 bytes into out (NUL-terminated, cut to fit); characters
// the code page lacks become '?'. Returns false when some character had to be replaced.
bool to_dos_string(const char* host, char* out, std::size_t size) {
  const char* p = host;
  const char* end = host + std::strlen(host);
  std::size_t n = 0;
  bool exact = true;
  while (p < end && n + 1 < size) {
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    if (byte < 0) exact = false;
    out[n++] = static_cast<char>(byte < 0 ? '?' : byte);
  }
  out[n] = '\0';
  return exact && p == end;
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

std::uint16_t io_error(int error, bool writing) {
  switch (error) {
    case EBADF:
      return INVALID_HANDLE;
    case EISDIR:
    case EACCES:
    case EPERM:
      return ACCESS_DENIED;
    case EIO:
      return writing ? 29 : 30;  // write fault, read fault
    default:
      return GENERAL_FAILURE;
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
  dos_from_local_time(st.st_mtime, date, time);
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

HostDos::HostDos(int argc, const char* const* args, const char* program_path)
    : dta_(psp_ + 0x80),
      self_host_path_(program_path != nullptr ? program_path : "/proc/self/exe"),
      self_is_running_file_(program_path == nullptr) {
  host_process::prepare();
  console_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;

  // The PSP: INT 20h at offset 0, the command tail at 80h: a length byte, the arguments as a DOS
  // shell hands them, and a CR. A command line the tail cannot carry (the entry point refuses it
  // before the services are made) leaves the tail empty.
  psp_[0] = 0xCD;
  psp_[1] = 0x20;
  char* const tail = reinterpret_cast<char*>(psp_ + PSP_TAIL);
  std::size_t length = 0;
  command_line::Refusal refused;
  command_line::make_tail(argc, args, tail, length, refused);
  tail[length] = '\r';
  psp_[PSP_TAIL_LENGTH] = static_cast<std::uint8_t>(length);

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
  put_u16(environment_ + at, 1);
  at += 2;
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

void HostDos::set_conventional_memory(std::uint32_t paragraphs) { memory_.set_total(paragraphs); }

// ---- Console ----------------------------------------------------------------------------------

void HostDos::put_console_bytes(const char* bytes, std::size_t count) {
  if (console_used_ + count > sizeof console_buffer_) flush_console();
  std::memcpy(console_buffer_ + console_used_, bytes, count);
  console_used_ += count;
}

void HostDos::write_char(std::uint8_t c) {
  if (!console_is_terminal_) {
    // The byte as it is: one store, a write only when the buffer is full.
    if (console_used_ == sizeof console_buffer_) flush_console();
    console_buffer_[console_used_++] = static_cast<char>(c);
    return;
  }
  // On a terminal the bytes show as the characters a DOS screen would show; control codes other
  // than the ones the console acts on appear as their pictures, never as terminal commands.
  const bool acted_on = c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
  char utf8[4];
  const std::size_t len = cp437::put_utf8(cp437::to_unicode(c, !acted_on), utf8);
  put_console_bytes(utf8, len);
}

void HostDos::flush_console() {
  std::size_t at = 0;
  while (at < console_used_ && !console_broken_) {
    const ssize_t n = ::write(STDOUT_FILENO, console_buffer_ + at, console_used_ - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      console_broken_ = true;  // output is dropped from here on; the extraction goes on
    }
  }
  console_used_ = 0;
}

void HostDos::before_file_service() {
  // On a terminal the console is shown as it goes, so that the progress bar moves.
  if (console_is_terminal_ && console_used_ != 0) flush_console();
}

std::uint8_t HostDos::read_key_with_echo() {
  flush_console();
  for (;;) {
    if (input_ended_) return KEY_END_OF_INPUT;
    unsigned char key = 0;
    ssize_t n;
    struct termios saved_terminal;
    const bool terminal =
        ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    if (terminal) {
      // One key without Enter: no line editing, no terminal echo (the echo is the console's).
      struct termios raw = saved_terminal;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // A signal that ends the program while the key is awaited restores the terminal too; after
      // a stop and a continue the one-key mode is set again before the key is read.
      host_process::set_terminal(saved_terminal, raw);
      while ((n = ::read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
        host_process::set_terminal_again();
      }
      host_process::restore_terminal();
    } else {
      do n = ::read(STDIN_FILENO, &key, 1);
      while (n < 0 && errno == EINTR);
    }
    // The end of standard input, or on a terminal its end-of-file key (Ctrl-D), answers every
    // question, silently: a question would otherwise wait for ever.
    if (n != 1 || (terminal && saved_terminal.c_cc[VEOF] != _POSIX_VDISABLE &&
                   key == saved_terminal.c_cc[VEOF])) {
      input_ended_ = true;
      return KEY_END_OF_INPUT;
    }
    write_char(key);
    // A Ctrl-Z in the input is a key like any other, shown and passed over: only the end of the
    // input is its end.
    if (key != KEY_END_OF_INPUT) return key;
  }
}

// ---- Disk transfer area, version, PSP ---------------------------------------------------------

void HostDos::set_dta(std::uint8_t* dta) { dta_ = dta; }
std::uint8_t* HostDos::get_dta() { return dta_; }
Version HostDos::get_version() { return {5, 0}; }
const std::uint8_t* HostDos::get_psp() { return psp_; }
const std::uint8_t* HostDos::get_environment() { return environment_; }

// ---- Files and directories --------------------------------------------------------------------

HostDos::KnownPosition* HostDos::known_position(int handle) {
  for (KnownPosition& known : known_positions_) {
    if (known.handle == handle) return &known;
  }
  return nullptr;
}

void HostDos::forget_position(Handle handle) {
  if (KnownPosition* known = known_position(handle)) known->handle = -1;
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
  std::size_t total = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (total < count) {
    const ssize_t n = host_faults::fails(host_faults::Call::read, handle) ? -1
                      : known != nullptr ? ::pread(handle, bytes + total, count - total,
                                                   static_cast<off_t>(known->position + total))
                                         : ::read(handle, bytes + total, count - total);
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

std::uint16_t HostDos::set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  before_file_service();
  // A date or time that names no real moment is refused. The last conversion is kept: the members
  // of an archive often share their date and time, and each conversion reads the zone rules.
  if (!last_stamp_known_ || date != last_stamp_date_ || time != last_stamp_time_) {
    last_stamp_valid_ = local_time_from_dos(date, time, last_stamp_);
    last_stamp_date_ = date;
    last_stamp_time_ = time;
    last_stamp_known_ = true;
  }
  if (!last_stamp_valid_) return INVALID_DATA;
  const std::time_t t = last_stamp_;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  // The system call itself, as futimens makes it (a C library may bring fallbacks for old
  // kernels along).
  if (host_faults::fails(host_faults::Call::set_times, handle) ||
      ::syscall(SYS_utimensat, handle, nullptr, times, 0) != 0) {
    return io_error(errno, true);
  }
  return OK;
}

// ---- Memory -----------------------------------------------------------------------------------

std::uint16_t HostDos::allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                                std::uint16_t& largest) {
  if (!memory_.take(paragraphs, largest)) return INSUFFICIENT_MEMORY;
  // Each block is mapped on its own and ends right at a page that may not be touched, so that a
  // write past its end is a fault at once rather than damage to another block.
  const std::size_t bytes = (paragraphs == 0 ? 1u : paragraphs) * 16u;
  constexpr std::size_t page = 4096;  // x86-64's page
  const std::size_t usable = (bytes + page - 1) / page * page;
  void* mapping = block_count_ < MAX_BLOCKS && !host_faults::fails(host_faults::Call::map, -1, "")
                      ? ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                      : MAP_FAILED;
  if (mapping == MAP_FAILED) {
    memory_.give_back(paragraphs);
    largest = 0;
    return INSUFFICIENT_MEMORY;
  }
  auto* base = static_cast<std::uint8_t*>(mapping);
  ::mprotect(base + usable, page, PROT_NONE);
  blocks_[block_count_++] = {mapping, usable + page};
  block = base + (usable - bytes);
  return OK;
}

std::uint16_t HostDos::resize_program_block(std::uint16_t paragraphs) {
  return memory_.resize_program(paragraphs) ? OK : INSUFFICIENT_MEMORY;
}

// ---- Termination ------------------------------------------------------------------------------

void HostDos::end_program(std::uint8_t exit_code) {
  staged::discard_all();
  flush_console();
  std::exit(exit_code);
}

}  // namespace dos
