// DOS file names for archive members: the test for a valid 8.3 name as a member header carries it,
// the conversions between host names (UTF-8) and code page 437, and the deterministic mapping of
// host names that DOS cannot hold onto 8.3 names, with "~N" on collisions within one directory.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "archive/names.h"

namespace dos_names {

inline constexpr std::size_t BASE_MAX = DOS_BASE_MAX;
inline constexpr std::size_t EXTENSION_MAX = DOS_EXTENSION_MAX;

// The 8.3 name rules of archive/names.h for the tools' strings.
inline bool is_valid_name(std::string_view name) {
  return dos_name_is_valid(name.data(), name.size());
}
inline bool is_device_name(std::string_view name) {
  return ::is_device_name(name.data(), name.size());
}

// The code page 437 form of a UTF-8 string; nullopt when a character has no code in the page or
// the text is not well-formed UTF-8.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);
// The UTF-8 form of code page 437 bytes. With `glyphs`, control codes give the pictures a DOS
// screen shows for them, so that a name or remark cannot steer the terminal.
std::string cp437_to_utf8(std::string_view cp437, bool glyphs = false);

inline unsigned char to_upper(unsigned char c) { return dos_upper(c); }
// Lower case of the capitals of code page 437: A-Z, the accented capitals (Ç Ä Å É Æ Ö Ü Ñ) and
// the Greek capitals whose small letter the page has (Σ Φ); every other byte as it is.
unsigned char to_lower(unsigned char c);

// The result of mapping one host name.
struct Mapped {
  std::string name;  // the 8.3 name, code page 437, upper case
  bool changed;      // more than upper case was needed: characters replaced, parts cut, "~N"
};

// Maps the host names of one directory onto distinct 8.3 names. Deterministic: the same names
// offered in the same order give the same results. Names are compared as DOS compares them, so
// "a.txt" and "A.TXT" collide.
class DirectoryNames {
 public:
  // The 8.3 name for host_name (UTF-8, no separators); never one already given out here.
  Mapped map(std::string_view host_name);
  // Claims an 8.3 name as it stands; false when it is already taken here.
  bool claim(const std::string& dos_name);

 private:
  std::set<std::string> taken_;
};

// The 8.3 form of host_name before collisions are resolved: upper case, characters DOS forbids
// (and those code page 437 lacks) replaced by '_', leading dots dropped, base and extension cut.
std::string shorten(std::string_view host_name);

}  // namespace dos_names
