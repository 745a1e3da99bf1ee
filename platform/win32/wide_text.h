// Windows's text, UTF-16, against the image's: code page 437 bytes (DOS strings) and UTF-8 (the
// words of the command line as the host rules read them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_api.h"

namespace wide_text {

// Room for the longest path Windows takes in the \\?\ form, and its NUL.
inline constexpr DWORD PATH_ROOM = 32768;

DWORD length(const wchar_t* text);
void copy(const wchar_t* from, wchar_t* to);

// The UTF-16 code units of [from, end) as UTF-8 into out (room for `room` bytes, NUL included);
// an unpaired surrogate becomes U+FFFD. Returns the bytes written before the NUL; the text is cut
// where it does not fit.
std::size_t to_utf8(const wchar_t* from, const wchar_t* end, char* out, std::size_t room);

// The character at p (a surrogate pair taken whole); p then stands behind it. An unpaired
// surrogate gives U+FFFD.
char32_t take(const wchar_t*& p, const wchar_t* end);

// Appends c as UTF-16 at out (room for 2 units); returns the units written.
DWORD put(char32_t c, wchar_t* out);

// A UTF-16 string as code page 437 bytes into out (NUL-terminated, cut to fit); characters the
// code page lacks become '?'.
void to_cp437(const wchar_t* text, char* out, std::size_t room);

}  // namespace wide_text
