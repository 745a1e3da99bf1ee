// The file calls of the tools on Windows, over the C runtime's descriptors and the handles behind
// them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "host/tools/file_access.h"
#include "host/win32_host.h"

namespace host {
namespace {

// The status mode of a symbolic link or junction, which the C runtime has no mode for.
constexpr unsigned LINK_MODE = 0xA000;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The file's volume and number, read through an open handle; one of its own, equal to none,
// when they cannot be read.
FileId id_of(HANDLE handle) {
  static std::uint64_t unknown = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return {~std::uint64_t{0}, ++unknown};
  }
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Whether the open handle is of a link-type reparse point (a symbolic link or a junction).
bool is_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The path's file itself, a link not followed, opened to read its attributes.
HANDLE open_itself(const std::string& path) {
  return CreateFileW(win32::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Every file is opened sharing reading, writing and deletion, so that a file being read can still
// be replaced (a rewrite reads the archive it puts a new one in the place of), as on POSIX.
int open_shared(const std::string& path, DWORD flags, bool no_link) {
  const HANDLE file = CreateFileW(win32::wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = win32::errno_of(GetLastError());
    return -1;
  }
  if (no_link && is_link(file)) {
    CloseHandle(file);
    errno = ELOOP;
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

}  // namespace

int open_to_read(const std::string& path) { return open_shared(path, 0, false); }

int open_input(const std::string& path) {
  return open_shared(path, FILE_FLAG_OPEN_REPARSE_POINT, true);
}

int read_at(int fd, std::uint64_t offset, void* into, std::size_t count, std::size_t& done) {
  done = 0;
  const HANDLE file = handle_of(fd);
  auto* to = static_cast<std::uint8_t*>(into);
  while (done < count) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = count - done;
    const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (ReadFile(file, to + done, want, &got, &where) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return win32::errno_of(error);
    }
    if (got == 0) break;
    done += got;
  }
  return 0;
}

int duplicate_descriptor(int fd) { return ::_dup(fd); }

int open_unnamed_temporary(const std::string& dir) {
  std::wstring folder = win32::wide(dir);
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    folder.assign(temp, n);
  }
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(folder.c_str(), L"sfx", 0, name) == 0) {
    errno = win32::errno_of(GetLastError());
    return -1;
  }
  // Gone when its last handle closes, whatever ends the program.
  const HANDLE file =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = win32::errno_of(GetLastError());
    DeleteFileW(name);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

FileStamp modification_stamp(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_mtime), 0};
}

FileKind kind_of(const struct stat& st) {
  const unsigned type = st.st_mode & 0xF000;
  if (type == LINK_MODE) return FileKind::link;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  if (S_ISFIFO(st.st_mode)) return FileKind::fifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::device;
  return FileKind::other;
}

int status_of_link(const std::string& path, struct stat& st) {
  const HANDLE file = open_itself(path);
  if (file != INVALID_HANDLE_VALUE) {
    const bool link = is_link(file);
    CloseHandle(file);
    if (link) {
      st = {};
      st.st_mode = static_cast<decltype(st.st_mode)>(LINK_MODE);
      return 0;
    }
  }
  return win32::status_at(win32::wide(path), st);
}

FileId file_id(const struct stat&, const std::string& path) {
  const HANDLE file = open_itself(path);
  const FileId id = id_of(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return id;
}

FileId open_file_id(const struct stat&, int fd) { return id_of(handle_of(fd)); }

std::string resolved_path(const std::string& path) {
  const HANDLE file = CreateFileW(win32::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const std::wstring full = win32::path_of(file);
  CloseHandle(file);
  return win32::narrow(full);
}

int flush_to_disk(int fd) {
  return FlushFileBuffers(handle_of(fd)) != 0 ? 0 : win32::errno_of(GetLastError());
}

}  // namespace host
