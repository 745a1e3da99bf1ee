// The rewrite lock on Windows: LockFileEx on the file itself, taken again when the file was
// replaced meanwhile; a file is the same while its volume, number, size and write time are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "host/rewrite_lock.h"
#include "host/win32_host.h"

namespace {

struct Identity {
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = false;
};

Identity identity_of(HANDLE file) {
  Identity id;
  id.known = GetFileInformationByHandle(file, &id.info) != 0;
  return id;
}

// The file at path as it is now.
Identity identity_at(const char* path) {
  const HANDLE file = CreateFileW(host::win32::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const Identity id = identity_of(file);
  CloseHandle(file);
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  return a.known && b.known && a.info.dwVolumeSerialNumber == b.info.dwVolumeSerialNumber &&
         a.info.nFileIndexHigh == b.info.nFileIndexHigh &&
         a.info.nFileIndexLow == b.info.nFileIndexLow;
}

bool same_contents(const Identity& a, const Identity& b) {
  return a.info.nFileSizeHigh == b.info.nFileSizeHigh &&
         a.info.nFileSizeLow == b.info.nFileSizeLow &&
         CompareFileTime(&a.info.ftLastWriteTime, &b.info.ftLastWriteTime) == 0;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

RewriteLock::RewriteLock(const char* path) {
  if (std::strlen(path) >= PATH_SIZE) return;
  std::strcpy(path_, path);
  for (;;) {
    const HANDLE file = CreateFileW(host::win32::wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const Identity locked = identity_of(file);
    if (!locked.known || (locked.info.dwFileAttributes &
                          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(file);
      return;
    }
    OVERLAPPED whole{};
    const bool held = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    // A file that takes no lock is still rewritten: the check before it is replaced guards it.
    if (same_file(identity_of(file), identity_at(path))) {
      fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
      if (fd_ < 0) CloseHandle(file);
      return;
    }
    // The rewrite that held the lock put a new file in place: that one is the file now.
    CloseHandle(file);
    if (!held) return;
  }
}

RewriteLock::~RewriteLock() {
  if (fd_ >= 0) ::_close(fd_);
}

bool RewriteLock::unchanged() const {
  if (fd_ < 0) return true;
  const Identity locked = identity_of(handle_of(fd_));
  const Identity now = identity_at(path_);
  return same_file(locked, now) && same_contents(locked, now);
}
