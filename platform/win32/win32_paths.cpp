// From DOS paths to full Windows paths, the names Windows alters, and error codes.
#include "platform/win32/win32_paths.h"

#include <initializer_list>

#include "archive/names.h"
#include "host/text/cp437.h"
#include "platform/dos.h"
#include "platform/win32/wide_text.h"

namespace win32_paths {
namespace {

std::uint8_t upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Whether the bytes [name, name + length) are the device name `device`, letters in either case.
bool is_word(const char* name, std::size_t length, const char* device) {
  std::size_t i = 0;
  for (; i < length && device[i] != '\0'; ++i) {
    if (upper(static_cast<std::uint8_t>(name[i])) != static_cast<std::uint8_t>(device[i])) {
      return false;
    }
  }
  return i == length && device[i] == '\0';
}

bool is_device(const char* name, std::size_t length) {
  // The device is named by the part before the first dot, spaces at its end not counting.
  std::size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  if (is_device_name(name, base)) return true;  // DOS's own
  // Windows's besides: the console's two, and COM0, LPT0 and those of a superscript digit (code
  // page 437 has the superscript two, 0xFD).
  if (is_word(name, base, "CONIN$") || is_word(name, base, "CONOUT$")) return true;
  if (base != 4) return false;
  const auto digit = static_cast<std::uint8_t>(name[3]);
  return (digit == '0' || digit == 0xFD) && (is_word(name, 3, "COM") || is_word(name, 3, "LPT"));
}

}  // namespace

std::uint16_t full_path(const char* dos_path, wchar_t* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(dos_path);
  if (p[0] != 0 && p[1] == ':') {
    const std::uint8_t letter = upper(p[0]);
    if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0) {
      return dos::INVALID_DRIVE;
    }
  }
  wchar_t wide[wide_text::PATH_ROOM];
  DWORD n = 0;
  for (; *p != 0; ++p) {
    if (n + 3 >= wide_text::PATH_ROOM) return dos::PATH_NOT_FOUND;
    if (*p == '\\' || *p == '/') {
      wide[n++] = L'\\';
    } else {
      n += wide_text::put(cp437::to_unicode(*p, false), wide + n);
    }
  }
  if (n == 0) wide[n++] = L'.';
  wide[n] = L'\0';

  // The room given is one unit short of the whole: the system counts it in bytes, in 16 bits.
  wchar_t full[wide_text::PATH_ROOM];
  const DWORD length = GetFullPathNameW(wide, wide_text::PATH_ROOM - 1, full, nullptr);
  if (length == 0 || length >= wide_text::PATH_ROOM - 1) return dos::PATH_NOT_FOUND;
  return long_form(full, out);
}

std::uint16_t long_form(const wchar_t* full, wchar_t* out) {
  const wchar_t* prefix;
  const wchar_t* rest = full;
  if (starts_with(full, L"\\\\?\\")) {
    prefix = L"";
  } else if (starts_with(full, L"\\\\.\\")) {
    return dos::ACCESS_DENIED;
  } else if (starts_with(full, L"\\\\")) {
    prefix = L"\\\\?\\UNC\\";
    rest = full + 2;
  } else {
    prefix = L"\\\\?\\";
  }
  DWORD at = 0;
  for (; prefix[at] != L'\0'; ++at) out[at] = prefix[at];
  for (const wchar_t* q = rest; *q != L'\0'; ++q) {
    if (at + 1 >= wide_text::PATH_ROOM) return dos::PATH_NOT_FOUND;
    out[at++] = *q;
  }
  out[at] = L'\0';
  return dos::OK;
}

bool keeps_name(const char* name, std::size_t length) {
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (c < 0x20) return false;
    for (const char forbidden : {'<', '>', ':', '"', '/', '\\', '|', '?', '*'}) {
      if (c == static_cast<std::uint8_t>(forbidden)) return false;
    }
  }
  if (name[length - 1] == '.' || name[length - 1] == ' ') return false;
  return !is_device(name, length);
}

std::uint16_t dos_error(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_DIR_NOT_EMPTY:
      return dos::ACCESS_DENIED;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return dos::INSUFFICIENT_DISK_SPACE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return dos::PATH_NOT_FOUND;
    case ERROR_OUTOFMEMORY:
      return dos::INSUFFICIENT_MEMORY;
    default:
      // The first codes of Windows are DOS's own, with the same meanings.
      return error != 0 && error <= 88 ? static_cast<std::uint16_t>(error)
                                       : static_cast<std::uint16_t>(dos::GENERAL_FAILURE);
  }
}

}  // namespace win32_paths
