// What the Windows forms of the host's helpers and of the tools' host functions share: paths
// between the tools' byte strings and Windows' UTF-16 (the narrow form is the one the C runtime's
// own calls take, the process's code page, so that a name means one file to both), errno for a
// Windows error, a handle's full path, and the status of a file by its path.
#pragma once

#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace host::win32 {

inline std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// The errno of a Windows error code, as the C runtime maps the common ones.
inline int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

// The full path of the file or directory an open handle is of (\\?\ form); empty when unknown.
inline std::wstring path_of(HANDLE handle) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

// The status of the file at path itself (a link not followed), as far as the tools use it: its
// type (directory or regular file), permission bits, size and modification time; -1 with errno
// when there is none.
inline int status_at(const std::wstring& path, struct stat& st) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    errno = errno_of(GetLastError());
    return -1;
  }
  st = {};
  // The permission bits the C runtime gives: writable unless read-only.
  const bool read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  st.st_mode = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? S_IFDIR | 0777
                   : S_IFREG | (read_only ? 0444 : 0666);
  st.st_size = static_cast<decltype(st.st_size)>(
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // 100-nanosecond steps since 1601 to seconds since 1970.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  st.st_mtime = static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000) - 11644473600);
  st.st_atime = st.st_mtime;
  st.st_ctime = st.st_mtime;
  return 0;
}

}  // namespace host::win32
