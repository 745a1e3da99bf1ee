// The rules for member names and stored paths, for the extractor and the host tools alike.
#include "archive/names.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Control characters (below 0x20) are in no DOS file name: DOS refuses to create such a file.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Characters DOS refuses in an 8.3 name besides the control codes; the dot only separates base
// and extension.
constexpr char FORBIDDEN[] = " \"*+,./:;<=>?[\\]|";

// The capitals of the accented lower-case letters of code page 437 (0x80..0xA5), as DOS
// upper-cases file names: the capital where the page has one, else the plain letter.
constexpr unsigned char UPPER_HIGH[0xA6 - 0x80] = {
    0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80,  // 80 Ç ü é â ä à å ç
    'E',  'E',  'E',  'I',  'I',  'I',  0x8E, 0x8F,  // 88 ê ë è ï î ì Ä Å
    0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',   // 90 É æ Æ ô ö ò û ù
    'Y',  0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    'A',  'I',  'O',  'U',  0xA5, 0xA5,              // A0 á í ó ú ñ Ñ
};

// The device names of DOS, each ended by a NUL, 0x01 standing for a digit from 1 to 9 (no name
// holds a control character); DOS opens the device for such a name with any extension, wherever
// it stands in a path.
constexpr char DEVICE_NAMES[] = "CON\0AUX\0NUL\0PRN\0COM\x01\0LPT\x01\0CLOCK$\0";
constexpr char ANY_DIGIT = 0x01;

// Whether base[0, count), a name's characters before its first dot, is a device name, in any
// case. Trailing spaces do not count: DOS pads a name with them, so "CON " is the device.
bool is_device_base(const char* base, std::size_t count) {
  while (count > 0 && base[count - 1] == ' ') --count;
  for (const char* device = DEVICE_NAMES; *device != '\0';) {
    std::size_t i = 0;
    for (; i < count; ++i, ++device) {
      char c = base[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
      if (i == 3 && c >= '1' && c <= '9') c = ANY_DIGIT;
      if (c != *device) break;
    }
    if (i == count && *device == '\0') return true;
    while (*device++ != '\0') {
    }
  }
  return false;
}

}  // namespace

bool is_device_name(const char* name, std::size_t length) {
  std::size_t count = 0;
  while (count < length && name[count] != '.') ++count;
  return is_device_base(name, count);
}

bool dos_name_allows(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return false;
  for (const char* f = FORBIDDEN; *f != '\0'; ++f) {
    if (static_cast<unsigned char>(*f) == c) return false;
  }
  return true;
}

unsigned char dos_upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0x80 && c < 0xA6) return UPPER_HIGH[c - 0x80];
  return c;
}

bool dos_name_is_valid(const char* name, std::size_t length) {
  std::size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  if (base == 0 || base > DOS_BASE_MAX) return false;
  if (base < length) {
    const std::size_t extension = length - base - 1;
    if (extension == 0 || extension > DOS_EXTENSION_MAX) return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (i == base) continue;  // the dot
    const auto c = static_cast<unsigned char>(name[i]);
    if (!dos_name_allows(c) || dos_upper(c) != c) return false;
  }
  return !is_device_name(name, length);
}

bool names_are_dos_names(const char* path) {
  for (const char* component = path;;) {
    if (*component == '.') return false;
    std::size_t base = 0;
    while (component[base] != '\0' && component[base] != '.' && !is_separator(component[base])) {
      ++base;
    }
    if (is_device_base(component, base)) return false;
    while (*component != '\0' && !is_separator(*component)) ++component;
    if (*component++ == '\0') return true;
  }
}

bool member_name_is_safe(const char* name) {
  if (name[0] == '\0') return false;
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (is_separator(*c) || *c == ':' || *c == '?' || *c == '*' || is_control(*c)) return false;
  }
  return true;
}

bool stored_path_is_safe(const char* path) {
  if (is_separator(path[0])) return false;
  const char* component = path;
  for (const char* c = path;; ++c) {
    if (*c == '\0' || is_separator(*c)) {
      if (c - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*c == '\0') return true;
      component = c + 1;
    } else if (*c == ':' || *c == '?' || *c == '*' || is_control(*c)) {
      return false;
    }
  }
}

bool append_path(char* out, std::size_t& length, std::size_t size, const char* text) {
  for (; *text != '\0'; ++text) {
    if (length + 1 >= size) return false;
    out[length++] = *text;
  }
  out[length] = '\0';
  return true;
}

bool compose_member_path(char* out, std::size_t& length, std::size_t size, const char* stored_path,
                         const char* name) {
  return append_path(out, length, size, stored_path) && append_path(out, length, size, name);
}

PathRefusal member_path_refusal(const char* stored_path, const char* name, const char* composed) {
  if (!member_name_is_safe(name) || !stored_path_is_safe(stored_path)) {
    return PathRefusal::leaves_directory;
  }
  return names_are_dos_names(composed) ? PathRefusal::none : PathRefusal::not_a_dos_name;
}
