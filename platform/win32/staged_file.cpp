// The temporary files of members in progress: a small table under one lock, which the console
// control handler's thread takes too, so that a file is never caught half committed.
#include "platform/win32/staged_file.h"

#include "platform/win32/wide_text.h"

namespace staged_file {
namespace {

// The temporary file's name: '.', the target's name (at most NAME_KEPT characters of it), '.' and
// SUFFIX_DIGITS hexadecimal digits.
constexpr DWORD NAME_KEPT = 200;
constexpr DWORD SUFFIX_DIGITS = 8;
constexpr int ATTEMPTS = 64;
// The extractor has one file open for writing at a time; the table leaves room for a few more.
constexpr int SLOTS = 4;

struct Slot {
  HANDLE file = nullptr;  // nullptr: free
  bool replacing = false;
  DWORD kept = 0;  // attributes given to the file before it is put in place
  wchar_t target[wide_text::PATH_ROOM];
};

Slot slots[SLOTS];
SRWLOCK table_lock = SRWLOCK_INIT;
unsigned names_made = 0;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&table_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&table_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

Slot* slot_of(HANDLE file) {
  for (Slot& slot : slots) {
    if (slot.file == file) return &slot;
  }
  return nullptr;
}

// Marks the open file for deletion when its last handle closes, or takes the mark back.
bool mark_for_deletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// One candidate for the temporary file's full path beside target into out; false when it does
// not fit.
bool temporary_path(const wchar_t* target, wchar_t* out) {
  const DWORD length = wide_text::length(target);
  DWORD leaf = length;
  while (leaf > 0 && target[leaf - 1] != L'\\') --leaf;
  DWORD kept = length - leaf;
  if (kept > NAME_KEPT) kept = NAME_KEPT;
  if (leaf + 1 + kept + 1 + SUFFIX_DIGITS + 1 > wide_text::PATH_ROOM) return false;
  // Unpredictable enough that names made by other programs do not collide; CREATE_NEW settles the
  // rest.
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  DWORD value = static_cast<DWORD>(now.QuadPart) ^ (GetCurrentProcessId() << 12) ^
                (++names_made * 0x9E3779B9u);
  DWORD at = 0;
  for (; at < leaf; ++at) out[at] = target[at];
  out[at++] = L'.';
  for (DWORD i = 0; i < kept; ++i) out[at++] = target[leaf + i];
  out[at++] = L'.';
  for (DWORD i = 0; i < SUFFIX_DIGITS; ++i, value >>= 4)
    out[at++] = L"0123456789abcdef"[value & 15];
  out[at] = L'\0';
  return true;
}

void release(Slot& slot) {
  CloseHandle(slot.file);
  slot.file = nullptr;
}

}  // namespace

HANDLE create(const wchar_t* target, bool replacing, DWORD kept) {
  const Locked locked;
  Slot* slot = slot_of(nullptr);
  if (slot == nullptr || wide_text::length(target) >= wide_text::PATH_ROOM) {
    SetLastError(slot == nullptr ? ERROR_TOO_MANY_OPEN_FILES : ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  wchar_t temporary[wide_text::PATH_ROOM];
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
    if (!temporary_path(target, temporary)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    // Shared with nobody: no other program can open, rename or replace it while it is written.
    file = CreateFileW(temporary, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return INVALID_HANDLE_VALUE;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  if (!mark_for_deletion(file, true)) {
    // A file system that cannot mark it cannot be trusted to remove it: the member is not made.
    const DWORD error = GetLastError();
    CloseHandle(file);
    DeleteFileW(temporary);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  wide_text::copy(target, slot->target);
  slot->replacing = replacing;
  slot->kept = kept;
  slot->file = file;
  return file;
}

bool owns(HANDLE file) {
  const Locked locked;
  return file != nullptr && slot_of(file) != nullptr;
}

DWORD commit(HANDLE file) {
  const Locked locked;
  Slot* slot = file != nullptr ? slot_of(file) : nullptr;
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  DWORD error = 0;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = slot->kept;
  if (!mark_for_deletion(file, false) ||
      (slot->kept != 0 &&
       SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) == 0)) {
    error = GetLastError();
    mark_for_deletion(file, true);
  } else {
    // The rename by the handle: the file renamed is the one written, whatever its name meets.
    const DWORD length = wide_text::length(slot->target);
    alignas(FILE_RENAME_INFO) unsigned char
        room[sizeof(FILE_RENAME_INFO) + wide_text::PATH_ROOM * sizeof(wchar_t)] = {};
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room);
    rename->ReplaceIfExists = slot->replacing ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = length * sizeof(wchar_t);
    wide_text::copy(slot->target, rename->FileName);
    if (SetFileInformationByHandle(file, FileRenameInfo, rename,
                                   sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t)) == 0) {
      error = GetLastError();
      mark_for_deletion(file, true);
    }
  }
  release(*slot);
  return error;
}

void discard(HANDLE file) {
  const Locked locked;
  if (Slot* slot = file != nullptr ? slot_of(file) : nullptr) release(*slot);
}

void discard_all() {
  // The lock is taken and kept: the program ends right after, and no commit may begin.
  AcquireSRWLockExclusive(&table_lock);
  for (Slot& slot : slots) {
    if (slot.file != nullptr) release(slot);
  }
}

}  // namespace staged_file
