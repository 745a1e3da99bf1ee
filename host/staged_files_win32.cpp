// The disk writer on Windows, for the host tools: each file is a new temporary file beside its
// target, hidden and marked for deletion while it is written (so that no end of the program leaves
// it behind), and put in place only when it is committed: the mark taken back, then moved to the
// target with MoveFileExW, over the target only when it was there when the file was made (a file
// that appeared meanwhile is kept, EEXIST). A directory descriptor is one of the C runtime's over
// a handle open on the directory (host/tools/directories.h); the file is made under the path that
// handle has now.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/staged_files.h"
#include "host/win32_host.h"

namespace staged {
namespace {

#if defined(SFX_STAGED_SLOTS)
constexpr int SLOTS = SFX_STAGED_SLOTS;
#else
constexpr int SLOTS = 160;
#endif
constexpr int ATTEMPTS = 64;

struct Slot {
  int fd = -1;  // -1: free
  HANDLE file = nullptr;
  bool replacing = false;
  std::wstring temporary;
  std::wstring target;
};

Slot slots[SLOTS];
unsigned names_made = 0;

Slot* slot_of(int fd) {
  for (Slot& slot : slots) {
    if (slot.fd == fd) return &slot;
  }
  return nullptr;
}

bool mark_for_deletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// A candidate for the temporary file's path beside target: '.', the target's name, '.' and eight
// hexadecimal digits; CREATE_NEW settles any collision.
std::wstring temporary_beside(const std::wstring& target) {
  const std::size_t leaf = target.find_last_of(L"\\/") + 1;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  DWORD value = static_cast<DWORD>(now.QuadPart) ^ (GetCurrentProcessId() << 12) ^
                (++names_made * 0x9E3779B9u);
  std::wstring out = target.substr(0, leaf) + L"." + target.substr(leaf) + L".";
  for (int i = 0; i < 8; ++i, value >>= 4) out += L"0123456789abcdef"[value & 15];
  return out;
}

// Makes the temporary file for target in a free slot; its descriptor, or -1 with errno.
int make(const std::wstring& target, bool replacing) {
  Slot* slot = slot_of(-1);
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < ATTEMPTS && error == ERROR_FILE_EXISTS; ++attempt) {
    temporary = temporary_beside(target);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
  if (file == INVALID_HANDLE_VALUE) {
    errno = host::win32::errno_of(error);
    return -1;
  }
  if (!mark_for_deletion(file, true)) {
    errno = host::win32::errno_of(GetLastError());
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);  // marked: it goes
    return -1;
  }
  slot->fd = fd;
  slot->file = file;
  slot->replacing = replacing;
  slot->temporary = temporary;
  slot->target = target;
  return fd;
}

// Closes the slot's file, which goes with it while it is still marked.
void release(Slot& slot) {
  ::_close(slot.fd);
  slot.fd = -1;
  slot.file = nullptr;
  slot.temporary.clear();
  slot.target.clear();
}

}  // namespace

int create(int directory, const char* name, mode_t, bool replacing) {
  std::wstring path = host::win32::path_of(reinterpret_cast<HANDLE>(::_get_osfhandle(directory)));
  if (path.empty()) {
    errno = EBADF;
    return -1;
  }
  if (path.back() != L'\\') path += L'\\';
  return make(path + host::win32::wide(name), replacing);
}

int create_at_path(const char* path, mode_t) {
  const std::wstring target = host::win32::wide(path);
  const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  return make(target, exists);
}

// The program's own file is kept by Windows itself: a running program's file cannot be replaced.
void keep_in_place(dev_t, ino_t) {}

// A replacement takes over nothing of the file it replaces on Windows.
void replace_as_new(int) {}

bool owns(int fd) { return fd >= 0 && slot_of(fd) != nullptr; }

int commit(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot == nullptr) return EBADF;
  int error = 0;
  if (FlushFileBuffers(slot->file) == 0 || !mark_for_deletion(slot->file, false)) {
    error = host::win32::errno_of(GetLastError());
    release(*slot);
    return error;
  }
  const std::wstring temporary = slot->temporary;
  const std::wstring target = slot->target;
  const bool replacing = slot->replacing;
  release(*slot);
  if (MoveFileExW(temporary.c_str(), target.c_str(), replacing ? MOVEFILE_REPLACE_EXISTING : 0) !=
      0) {
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
  }
  error = host::win32::errno_of(GetLastError());
  DeleteFileW(temporary.c_str());
  return error;
}

void discard(int fd) {
  Slot* slot = fd >= 0 ? slot_of(fd) : nullptr;
  if (slot != nullptr) release(*slot);
}

void discard_all() {
  for (Slot& slot : slots) {
    if (slot.fd >= 0) release(slot);
  }
}

}  // namespace staged
