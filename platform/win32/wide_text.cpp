// UTF-16 against UTF-8 and code page 437.
#include "platform/win32/wide_text.h"

#include "host/text/cp437.h"

namespace wide_text {

DWORD length(const wchar_t* text) {
  DWORD n = 0;
  while (text[n] != L'\0') ++n;
  return n;
}

// Copies the NUL too and checks no bound: the caller makes sure that it fits.
void copy(const wchar_t* from, wchar_t* to) {
  while ((*to++ = *from++) != L'\0') {
  }
}

char32_t take(const wchar_t*& p, const wchar_t* end) {
  const char32_t unit = static_cast<char16_t>(*p++);
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  // When no low surrogate follows, p stays on the next unit, which the next call then takes by
  // itself.
  if (unit <= 0xDBFF && p < end) {
    const char32_t low = static_cast<char16_t>(*p);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++p;
      // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return 0xFFFD;
}

DWORD put(char32_t c, wchar_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<wchar_t>(c);
    return 1;
  }
  // At most 20 bits remain for c up to 0x10FFFF, ten for each unit.
  c -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

std::size_t to_utf8(const wchar_t* from, const wchar_t* end, char* out, std::size_t room) {
  std::size_t n = 0;
  for (const wchar_t* p = from; p < end;) {
    char bytes[4];
    const std::size_t count = cp437::put_utf8(take(p, end), bytes);
    // Counting the NUL keeps its place, and a character that does not fit is dropped whole, never
    // split.
    if (n + count + 1 > room) break;
    for (std::size_t i = 0; i < count; ++i) out[n++] = bytes[i];
  }
  if (room != 0) out[n] = '\0';
  return n;
}

void to_cp437(const wchar_t* text, char* out, std::size_t room) {
  const wchar_t* end = text + length(text);
  std::size_t n = 0;
  // With room 0 this form is false at once, where room - 1 would wrap around.
  for (const wchar_t* p = text; p < end && n + 1 < room;) {
    const int byte = cp437::from_unicode(take(p, end));
    out[n++] = static_cast<char>(byte < 0 ? '?' : byte);
  }
  if (room != 0) out[n] = '\0';
}

}  // namespace wide_text
