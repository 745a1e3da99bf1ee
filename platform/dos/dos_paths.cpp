// Full names and 8.3 names of DOS paths (dos_paths.h), through INT 21h.
#include "platform/dos/dos_paths.h"

#include "platform/dos/int21.h"

namespace dos {
namespace {

constexpr std::uint8_t BASE_LIMIT = 8;       // characters of a name before its dot
constexpr std::uint8_t EXTENSION_LIMIT = 3;  // characters after it
constexpr std::uint8_t DOTTED = 0x80;        // with the characters left: the dot is passed

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(const char* path) { return path[0] != '\0' && path[1] == ':'; }

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

}  // namespace

bool full_name(const char* path, Version version, char (&out)[FULL_NAME_SIZE]) {
  if (version.major >= 3) {
    return !int21_dx_si_di(function(0x60), 0, offset_of(path), offset_of(out)).failed;
  }
  // DOS 2 tells no full name: the last name of the path, in capitals.
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (is_separator(*c) || *c == ':') name = c + 1;
  }
  std::uint16_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length + 1 == FULL_NAME_SIZE) return false;
    out[length] = capital(name[length]);
  }
  out[length] = '\0';
  return true;
}

bool keeps_names(const char* path) {
  if (has_drive(path)) path += 2;
  std::uint8_t room = BASE_LIMIT;  // characters the name may still take, DOTTED once past its dot
  for (const char* c = path; *c != '\0'; ++c) {
    if (is_separator(*c)) {
      room = BASE_LIMIT;
    } else if (*c == '.') {
      // Dots before any other character: ".", "..", the directory and its parent.
      if (room == BASE_LIMIT) continue;
      if ((room & DOTTED) != 0) return false;
      room = DOTTED | EXTENSION_LIMIT;
    } else if (*c == ' ' || (room & ~DOTTED) == 0) {
      return false;
    } else {
      --room;
    }
  }
  return true;
}

bool same_name(const char* a, const char* b) {
  for (; capital(*a) == capital(*b); ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

}  // namespace dos
