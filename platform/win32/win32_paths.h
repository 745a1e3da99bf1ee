// DOS paths as Windows paths: code page 437 bytes made UTF-16, '\' and '/' separating, "X:"
// naming drive X, and the whole made a full path of the \\?\ form so that paths of any length
// work. Also the names Windows would not keep as they are, and Windows's error codes as DOS's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_api.h"

namespace win32_paths {

// The full path of a DOS path, relative ones against the current directory (an empty path is the
// current directory), into out (wide_text::PATH_ROOM units). Returns OK or the DOS error:
// INVALID_DRIVE for a drive that does not exist, PATH_NOT_FOUND for a path too long, ACCESS_DENIED
// for one of the device namespace (\\.\).
std::uint16_t full_path(const char* dos_path, wchar_t* out);

// A full Windows path (C:\..., \\server\share\... or already \\?\...) in the \\?\ form into out
// (wide_text::PATH_ROOM units). Returns OK, PATH_NOT_FOUND when it does not fit, or ACCESS_DENIED
// for a path of the device namespace (\\.\).
std::uint16_t long_form(const wchar_t* full, wchar_t* out);

// Whether Windows keeps the name (a component of length bytes, code page 437) as it is written: no
// character Windows forbids in a name (control characters and < > : " / \ | ? *), no dot or space
// at its end (Windows drops them), and no device name (DOS's, and CONIN$, CONOUT$, COM0, LPT0 and
// those of a superscript digit, with any extension), which names a device in every directory.
bool keeps_name(const char* name, std::size_t length);

// The DOS error code of a Win32 error, as a DOS program would have met the same failure.
std::uint16_t dos_error(DWORD error);

}  // namespace win32_paths
