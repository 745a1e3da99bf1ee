// The DOS services on Windows: DOS paths and error codes on one side, kernel32 on the other.
#include "platform/win32/win32_dos.h"

#include <cstring>

#include "platform/win32/staged_file.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_command_line.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_process.h"

namespace dos {
namespace {

constexpr std::size_t ENVIRONMENT_STRINGS_LIMIT = 32768;  // the most a DOS environment holds
constexpr std::size_t SHOWN_PATH_ROOM = 4096;

// DTA fields that find first fills.
constexpr std::size_t DTA_ATTRIBUTE = 0x15;
constexpr std::size_t DTA_TIME = 0x16;
constexpr std::size_t DTA_DATE = 0x18;
constexpr std::size_t DTA_SIZE_FIELD = 0x1A;
constexpr std::size_t DTA_NAME = 0x1E;

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t last_error() { return win32_paths::dos_error(GetLastError()); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The names of a DOS path below the target, each one Windows keeps as written: a name that it
// would alter, or read as a device, is refused as DOS refuses what it denies. Empty and "."
// components lead nowhere; ".." would lead out.
std::uint16_t check_names_below(const char* path) {
  for (const char* p = path; *p != '\0';) {
    const char* end = p;
    while (*end != '\0' && !is_separator(*end)) ++end;
    const auto length = static_cast<std::size_t>(end - p);
    const bool dot = length == 1 && p[0] == '.';
    if (length == 2 && p[0] == '.' && p[1] == '.') return ACCESS_DENIED;
    if (length != 0 && !dot && !win32_paths::keeps_name(p, length)) return ACCESS_DENIED;
    p = *end != '\0' ? end + 1 : end;
  }
  return OK;
}

// Function 4Eh's rule: an entry with the hidden, system or directory attribute is found only when
// the mask holds that attribute.
bool matches_attributes(DWORD attributes, std::uint16_t mask) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (mask & ATTR_DIRECTORY) == 0) return false;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 && (mask & ATTR_HIDDEN) == 0) return false;
  if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0 && (mask & ATTR_SYSTEM) == 0) return false;
  return true;
}

void fill_dta(std::uint8_t* dta, const WIN32_FIND_DATAW& found) {
  std::memset(dta + DTA_ATTRIBUTE, 0, DTA_SIZE - DTA_ATTRIBUTE);
  std::uint8_t attribute = 0;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) attribute |= ATTR_READ_ONLY;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) attribute |= ATTR_HIDDEN;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0) attribute |= ATTR_SYSTEM;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) attribute |= ATTR_DIRECTORY;
  dta[DTA_ATTRIBUTE] = attribute;
  std::uint16_t date, time;
  win32_clock::dos_from_file_time(found.ftLastWriteTime, date, time);
  put_u16(dta + DTA_TIME, time);
  put_u16(dta + DTA_DATE, date);
  const std::uint32_t size = found.nFileSizeHigh != 0 ? 0xFFFFFFFF : found.nFileSizeLow;
  for (int i = 0; i < 4; ++i) dta[DTA_SIZE_FIELD + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // The name field holds 12 characters and its NUL (the memset above).
  char name[MAX_PATH * 3];
  wide_text::to_cp437(found.cFileName, name, sizeof name);
  std::memcpy(dta + DTA_NAME, name, ::strnlen(name, 12));
}

}  // namespace

Win32Dos::Win32Dos(int argc, const char* const* args) {
  win32_process::prepare();
  console_.open();

  // The PSP, its command tail the program's words.
  start_psp([&](char* tail, std::size_t& length) {
    win32_command_line::make_tail(argc, args, tail, length);
  });

  // The program's own file, and its path as messages show it.
  wchar_t module[wide_text::PATH_ROOM];
  const DWORD module_length = GetModuleFileNameW(nullptr, module, wide_text::PATH_ROOM);
  if (module_length == 0 || module_length >= wide_text::PATH_ROOM ||
      win32_paths::long_form(module, self_path_) != OK) {
    self_path_[0] = L'\0';
    module[0] = L'\0';
  }
  char shown[SHOWN_PATH_ROOM];
  wide_text::to_cp437(module, shown, sizeof shown);

  // The environment block: the process's strings in code page 437, an empty string, a count of
  // 1 and the program's full path.
  wchar_t* const strings = GetEnvironmentStringsW();
  std::size_t strings_size = 0;
  for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += wide_text::length(e) + 1) {
    const std::size_t size = wide_text::length(e) + 1;
    if (strings_size + size > ENVIRONMENT_STRINGS_LIMIT) break;
    strings_size += size;
  }
  const std::size_t path_size = std::strlen(shown) + 1;
  void* block = VirtualAlloc(nullptr, strings_size + 1 + 2 + path_size, MEM_RESERVE | MEM_COMMIT,
                             PAGE_READWRITE);
  std::size_t at = 0;
  if (block != nullptr) {
    environment_ = static_cast<std::uint8_t*>(block);
    for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += wide_text::length(e) + 1) {
      const std::size_t size = wide_text::length(e) + 1;
      if (at + size > strings_size) break;
      wide_text::to_cp437(e, reinterpret_cast<char*>(environment_ + at), size);
      at += size;
    }
    environment_[at++] = 0;
    put_u16(environment_ + at, 1);
    at += 2;
    std::memcpy(environment_ + at, shown, path_size);
    self_dos_path_ = reinterpret_cast<const char*>(environment_ + at);
  } else {
    // Without room for it: the empty environment, a count of 0 and an empty path.
    environment_ = fallback_environment_;
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
}

Win32Dos::~Win32Dos() {
  for (Handle h = FIRST_HANDLE; h < FIRST_HANDLE + MAX_FILES; ++h) {
    if (HANDLE file = file_of(h)) {
      if (staged_file::owns(file)) {
        staged_file::discard(file);
      } else {
        CloseHandle(file);
      }
      forget(h);
    }
  }
  console_.flush();
}

void Win32Dos::set_target_directory(const char* dos_directory) {
  const std::size_t length = std::strlen(dos_directory);
  wchar_t full[wide_text::PATH_ROOM];
  if (length >= sizeof target_dos_ || win32_paths::full_path(dos_directory, full) != OK) return;
  std::memcpy(target_dos_, dos_directory, length + 1);
  // The full path of the target ends in '\' (that of the current directory does not).
  const DWORD full_length = wide_text::length(full);
  if (full_length + 1 >= wide_text::PATH_ROOM) return;
  if (full[full_length - 1] != L'\\') {
    full[full_length] = L'\\';
    full[full_length + 1] = L'\0';
  }
  tree_.set_target(full);
  target_set_ = true;
}

// ---- Handles ----------------------------------------------------------------------------------

HANDLE Win32Dos::file_of(Handle handle) const {
  if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + MAX_FILES) return nullptr;
  return files_[handle - FIRST_HANDLE];
}

std::uint16_t Win32Dos::keep(HANDLE file, Handle& handle) {
  for (int i = 0; i < MAX_FILES; ++i) {
    if (files_[i] == nullptr) {
      files_[i] = file;
      handle = static_cast<Handle>(FIRST_HANDLE + i);
      return OK;
    }
  }
  return TOO_MANY_OPEN_FILES;
}

void Win32Dos::forget(Handle handle) {
  if (file_of(handle) != nullptr) files_[handle - FIRST_HANDLE] = nullptr;
}

// ---- Console ----------------------------------------------------------------------------------

void Win32Dos::write_char(std::uint8_t c) { console_.put(c); }

std::uint8_t Win32Dos::read_key_with_echo() {
  console_.flush();
  if (input_ended_) return KEY_END_OF_INPUT;
  const int key = console_.read_key();
  if (key < 0) {
    // The end of standard input answers every question, silently.
    input_ended_ = true;
    return KEY_END_OF_INPUT;
  }
  write_char(static_cast<std::uint8_t>(key));
  return static_cast<std::uint8_t>(key);
}

// ---- Files and directories --------------------------------------------------------------------

std::uint16_t Win32Dos::resolve(const char* path, wchar_t* full, bool hold) {
  const std::size_t target_length = std::strlen(target_dos_);
  const bool below = target_set_ && std::strncmp(path, target_dos_, target_length) == 0;
  if (below) {
    if (const std::uint16_t e = check_names_below(path + target_length)) return e;
  }
  if (const std::uint16_t e = win32_paths::full_path(path, full)) return e;
  if (!below) return OK;
  if (!tree_.below(full)) return ACCESS_DENIED;  // a name below that led out after all
  return hold ? tree_.hold_directories(full) : static_cast<std::uint16_t>(OK);
}

std::uint16_t Win32Dos::make_directory(const char* path) {
  console_.show();
  absent_[0] = '\0';
  wchar_t full[wide_text::PATH_ROOM];
  if (const std::uint16_t e = resolve(path, full, true)) return e;
  if (CreateDirectoryW(full, nullptr) != 0) return OK;
  return last_error();
}

std::uint16_t Win32Dos::create_file(const char* path, std::uint16_t, Handle& handle) {
  console_.show();
  // Created right after find first found nothing there (the extractor's existence test).
  const bool known_absent = absent_[0] != '\0' && std::strcmp(path, absent_) == 0;
  absent_[0] = '\0';
  wchar_t full[wide_text::PATH_ROOM];
  if (const std::uint16_t e = resolve(path, full, true)) return e;
  const DWORD length = wide_text::length(full);
  if (length == 0 || full[length - 1] == L'\\') return ACCESS_DENIED;  // a directory's path
  // What DOS would refuse is refused before anything is written: a directory, a read-only file,
  // and a link (never followed) in the file's place. An existing file is never opened: the new
  // one is written beside it and replaces it when it is closed (close_file).
  const DWORD attributes = known_absent ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(full);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const bool below = tree_.below(full);
  if (exists) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                       FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        (below && tree_.is_link(full)) || is_own_file(full)) {
      return ACCESS_DENIED;
    }
  } else if (!known_absent && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return last_error();
  }
  // The file that replaces another keeps its attributes (read-only ones are not replaced at all).
  constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const HANDLE file = staged_file::create(full, exists, exists ? attributes & KEPT_ATTRIBUTES : 0);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  if (below && !tree_.still_sound()) {
    staged_file::discard(file);
    return ACCESS_DENIED;
  }
  if (const std::uint16_t e = keep(file, handle)) {
    staged_file::discard(file);
    return e;
  }
  return OK;
}

std::uint16_t Win32Dos::open_file(const char* path, std::uint8_t access, Handle& handle) {
  console_.show();
  // The program's own file is opened as the file that runs.
  wchar_t converted[wide_text::PATH_ROOM];
  const wchar_t* full = self_path_;
  if (std::strcmp(path, self_dos_path_) != 0 || self_path_[0] == L'\0') {
    if (const std::uint16_t e = resolve(path, converted, true)) return e;
    full = converted;
  }
  const DWORD wanted = (access & 3) == 0   ? GENERIC_READ
                       : (access & 3) == 1 ? GENERIC_WRITE
                                           : GENERIC_READ | GENERIC_WRITE;
  const HANDLE file =
      CreateFileW(full, wanted, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (full == self_path_ && GetFileInformationByHandle(file, &info) != 0) {
    self_opened_ = true;
    self_volume_ = info.dwVolumeSerialNumber;
    self_index_high_ = info.nFileIndexHigh;
    self_index_low_ = info.nFileIndexLow;
  }
  if (const std::uint16_t e = keep(file, handle)) {
    CloseHandle(file);
    return e;
  }
  return OK;
}

// Whether the existing file at full is the own file as it was opened, under any of its names.
bool Win32Dos::is_own_file(const wchar_t* full) const {
  if (!self_opened_) return false;
  const HANDLE file = CreateFileW(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool own = GetFileInformationByHandle(file, &info) != 0 &&
                   info.dwVolumeSerialNumber == self_volume_ &&
                   info.nFileIndexHigh == self_index_high_ && info.nFileIndexLow == self_index_low_;
  CloseHandle(file);
  return own;
}

std::uint16_t Win32Dos::close_file(Handle handle) {
  console_.show();
  const HANDLE file = file_of(handle);
  if (file == nullptr) return INVALID_HANDLE;
  forget(handle);
  if (staged_file::owns(file)) {
    // The member proved good: its file takes the target's place.
    const DWORD error = staged_file::commit(file);
    return error != 0 ? win32_paths::dos_error(error) : static_cast<std::uint16_t>(OK);
  }
  return CloseHandle(file) != 0 ? OK : INVALID_HANDLE;
}

std::uint16_t Win32Dos::read_file(Handle handle, void* buffer, std::uint16_t count,
                                  std::uint16_t& done) {
  console_.show();
  const HANDLE file = file_of(handle);
  if (file == nullptr) return INVALID_HANDLE;
  DWORD total = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (total < count) {
    DWORD got = 0;
    if (ReadFile(file, bytes + total, count - total, &got, nullptr) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      if (total != 0) break;  // what was read counts; the error comes again with the next read
      return last_error();
    }
    if (got == 0) break;
    total += got;
  }
  done = static_cast<std::uint16_t>(total);
  return OK;
}

std::uint16_t Win32Dos::write_file(Handle handle, const void* buffer, std::uint16_t count,
                                   std::uint16_t& done) {
  console_.show();
  const HANDLE file = file_of(handle);
  if (file == nullptr) return INVALID_HANDLE;
  if (count == 0) {
    // As on DOS, a write of nothing cuts the file at the current position.
    if (SetEndOfFile(file) == 0) return last_error();
    done = 0;
    return OK;
  }
  DWORD total = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (total < count) {
    DWORD wrote = 0;
    if (WriteFile(file, bytes + total, count - total, &wrote, nullptr) == 0) {
      const DWORD error = GetLastError();
      const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
      if (!full && total == 0) return win32_paths::dos_error(error);
      break;  // the disk is full: a short write
    }
    if (wrote == 0) break;
    total += wrote;
  }
  done = static_cast<std::uint16_t>(total);
  return OK;
}

std::uint16_t Win32Dos::delete_file(const char* path) {
  console_.show();
  absent_[0] = '\0';
  wchar_t full[wide_text::PATH_ROOM];
  if (const std::uint16_t e = resolve(path, full, true)) return e;
  if (DeleteFileW(full) != 0) return OK;
  return last_error();
}

std::uint16_t Win32Dos::discard_file(Handle handle, const char* path) {
  const HANDLE file = file_of(handle);
  if (file != nullptr && staged_file::owns(file)) {
    // The member failed: its temporary file goes, the target stays as it was.
    console_.show();
    forget(handle);
    staged_file::discard(file);
    return OK;
  }
  close_file(handle);
  return delete_file(path);
}

std::uint16_t Win32Dos::seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                             std::uint32_t& position) {
  console_.show();
  const HANDLE file = file_of(handle);
  if (file == nullptr) return INVALID_HANDLE;
  LARGE_INTEGER move;
  DWORD method = FILE_BEGIN;
  if (origin == SeekOrigin::START) {
    move.QuadPart = static_cast<LONGLONG>(distance);
  } else {
    move.QuadPart = static_cast<std::int32_t>(distance);
    method = origin == SeekOrigin::CURRENT ? FILE_CURRENT : FILE_END;
  }
  LARGE_INTEGER at;
  if (SetFilePointerEx(file, move, &at, method) == 0) {
    return GetLastError() == ERROR_INVALID_HANDLE ? INVALID_HANDLE : INVALID_FUNCTION;
  }
  position = static_cast<std::uint32_t>(at.QuadPart);
  return OK;
}

std::uint16_t Win32Dos::find_first(const char* path, std::uint16_t attributes) {
  console_.show();
  absent_[0] = '\0';
  wchar_t full[wide_text::PATH_ROOM];
  if (const std::uint16_t e = resolve(path, full, true)) {
    return e == INVALID_DRIVE ? e : static_cast<std::uint16_t>(PATH_NOT_FOUND);
  }
  WIN32_FIND_DATAW found;
  const wchar_t* leaf = full + wide_text::length(full);
  while (leaf > full && leaf[-1] != L'\\') --leaf;
  bool wildcard = false;
  for (const wchar_t* p = leaf; *p != L'\0'; ++p) wildcard = wildcard || *p == L'?' || *p == L'*';
  if (!wildcard) {
    // One entry by its name: its attributes alone, without a search of the directory.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(full, GetFileExInfoStandard, &data) == 0) {
      if (GetLastError() == ERROR_PATH_NOT_FOUND) return PATH_NOT_FOUND;
      if (GetLastError() == ERROR_FILE_NOT_FOUND && std::strlen(path) < sizeof absent_) {
        std::strcpy(absent_, path);
      }
      return FILE_NOT_FOUND;
    }
    if (!matches_attributes(data.dwFileAttributes, attributes)) return FILE_NOT_FOUND;
    found = {};
    found.dwFileAttributes = data.dwFileAttributes;
    found.ftLastWriteTime = data.ftLastWriteTime;
    found.nFileSizeHigh = data.nFileSizeHigh;
    found.nFileSizeLow = data.nFileSizeLow;
    for (DWORD i = 0; i < MAX_PATH - 1 && leaf[i] != L'\0'; ++i) found.cFileName[i] = leaf[i];
    fill_dta(dta_, found);
    return OK;
  }
  const HANDLE search =
      FindFirstFileExW(full, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? FILE_NOT_FOUND
                                                                         : PATH_NOT_FOUND;
  }
  std::uint16_t result = FILE_NOT_FOUND;
  do {
    if (matches_attributes(found.dwFileAttributes, attributes)) {
      fill_dta(dta_, found);
      result = OK;
      break;
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return result;
}

std::uint16_t Win32Dos::set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  console_.show();
  const HANDLE file = file_of(handle);
  if (file == nullptr) return INVALID_HANDLE;
  // A date or time that names no real moment is refused.
  FILETIME stamp;
  if (!last_stamp_.stamp_of(date, time, stamp, win32_clock::file_time_from_dos)) {
    return INVALID_DATA;
  }
  if (SetFileTime(file, nullptr, nullptr, &stamp) == 0) return last_error();
  return OK;
}

// ---- Memory -----------------------------------------------------------------------------------

std::uint16_t Win32Dos::allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                                 std::uint16_t& largest) {
  if (!memory_.take(paragraphs, largest)) return INSUFFICIENT_MEMORY;
  // Each block is allocated on its own and ends right at a page that may not be touched, so that
  // a write past its end is a fault at once rather than damage to another block.
  const std::size_t bytes = (paragraphs == 0 ? 1u : paragraphs) * 16u;
  constexpr std::size_t page = 4096;
  const std::size_t usable = (bytes + page - 1) / page * page;
  void* mapping = VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) {
    memory_.give_back(paragraphs);
    largest = 0;
    return INSUFFICIENT_MEMORY;
  }
  auto* base = static_cast<std::uint8_t*>(mapping);
  DWORD was;
  VirtualProtect(base + usable, page, PAGE_NOACCESS, &was);
  block = base + (usable - bytes);
  return OK;
}

// ---- Termination ------------------------------------------------------------------------------

void Win32Dos::end_program(std::uint8_t exit_code) {
  staged_file::discard_all();
  console_.flush();
  ExitProcess(exit_code);
}

}  // namespace dos
