// Walking below a target directory on Windows: a directory descriptor is the C runtime's
// descriptor of a handle kept open on the directory (which also keeps it from being moved or
// removed), and a name below it is opened under the path that handle has now, never through a
// symbolic link or junction.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "host/tools/directories.h"
#include "host/win32_host.h"

namespace host {
namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The full path of name inside the open directory dir; empty (errno set) when dir has none.
std::wstring inside(int dir, const char* name) {
  std::wstring path = win32::path_of(handle_of(dir));
  if (path.empty()) {
    errno = EBADF;
    return path;
  }
  if (path.back() != L'\\') path += L'\\';
  return path + win32::wide(name);
}

// A descriptor of the directory at path; with no_link, ELOOP when a link stands there and
// ENOTDIR when something other than a directory does.
int open_at(const std::wstring& path, bool no_link) {
  const HANDLE directory = CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (directory == INVALID_HANDLE_VALUE) {
    errno = win32::errno_of(GetLastError());
    return -1;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  int error = 0;
  if (GetFileInformationByHandleEx(directory, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    error = win32::errno_of(GetLastError());
  } else if (no_link && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
             (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
              tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
    error = ELOOP;
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
  }
  if (error != 0) {
    CloseHandle(directory);
    errno = error;
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(directory), _O_RDONLY);
  if (fd < 0) CloseHandle(directory);
  return fd;
}

}  // namespace

int open_directory(const std::string& path) { return open_at(win32::wide(path), false); }

int open_subdirectory(int dir, const char* name) {
  const std::wstring path = inside(dir, name);
  return path.empty() ? -1 : open_at(path, true);
}

int make_subdirectory(int dir, const char* name) {
  const std::wstring path = inside(dir, name);
  if (path.empty()) return -1;
  if (CreateDirectoryW(path.c_str(), nullptr) != 0) return 0;
  errno = win32::errno_of(GetLastError());
  return -1;
}

int status_in(int dir, const char* name, struct stat& st) {
  const std::wstring path = inside(dir, name);
  return path.empty() ? -1 : win32::status_at(path, st);
}

// Windows keeps no permission bits beyond the read-only attribute, which a file made here lacks.
int set_mode(int, mode_t) { return 0; }

void set_modification_time(int fd, std::int64_t seconds) {
  // Seconds since 1970 to 100-nanosecond steps since 1601.
  const auto ticks = static_cast<std::uint64_t>((seconds + 11644473600) * 10000000);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SetFileTime(handle_of(fd), nullptr, nullptr, &time);
}

}  // namespace host
