// Code page 437, the character set of the DOS console and of DOS file names, and its mapping to
// Unicode (UTF-8), which is what this host's terminals and file names use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cp437 {

// The Unicode character of a code page 437 byte as text: bytes below 0x80 are ASCII, except that
// with `glyphs` the control codes 0x01..0x1F and 0x7F give the pictures a DOS screen shows for
// them.
char32_t to_unicode(std::uint8_t byte, bool glyphs);

// The code page 437 byte of a Unicode character, or -1 when the code page has none.
int from_unicode(char32_t c);

// Appends the UTF-8 form of c at out (room for 4 bytes); returns the bytes written.
std::size_t put_utf8(char32_t c, char* out);

// Decodes one UTF-8 character from [p, end); on return p stands behind it. A malformed sequence
// gives U+FFFD and consumes one byte.
char32_t take_utf8(const char*& p, const char* end);

}  // namespace cp437
