// The rules for member names and stored paths, written once for the extractor and the host tools:
// what could leave the target directory, how a stored path and a name compose (the one after the
// other, no separator put between), what DOS could not make below the target (a part beginning
// with a dot, a device name), and the valid 8.3 name as a member header carries it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t DOS_BASE_MAX = 8;
inline constexpr std::size_t DOS_EXTENSION_MAX = 3;

// A member name is refused when it could leave its directory or match other files: empty, "." or
// "..", or holding a backslash, slash, colon, '?' or '*'; or when it holds a control character
// (below 0x20), which no DOS name has.
bool member_name_is_safe(const char* name);
// With /P a stored path is refused when it is absolute (starts with a backslash or slash), names a
// drive (a colon), climbs (a ".." component), holds a wildcard or a control character.
bool stored_path_is_safe(const char* path);
// Appends text to the path out[0, length) in a buffer of size bytes, NUL-terminated; false when
// the result would not fit (out is then cut where it was full, with no NUL).
bool append_path(char* out, std::size_t& length, std::size_t size, const char* text);
// A member's path below the target directory, appended to out as append_path appends: the stored
// path, then the name, with no separator put between. A stored path "SUB" and the name F.TXT give
// SUBF.TXT; "SUB\" gives SUB\F.TXT. Backslashes and slashes alike separate its components (DOS
// and this host both take either), but a directory missing below the target is made only where a
// backslash ends it, as DOS makes the directories of a path. False when it does not fit.
bool compose_member_path(char* out, std::size_t& length, std::size_t size, const char* stored_path,
                         const char* name);

// Why a member is refused a place below the target: its name or stored path could leave the
// directory, or a component of the composed path is no name DOS could make.
enum class PathRefusal : std::uint8_t { none, leaves_directory, not_a_dos_name };
// The rules below, applied to a member's stored path, name and their composition (composed, as
// compose_member_path gives it).
PathRefusal member_path_refusal(const char* stored_path, const char* name, const char* composed);

// Whether every component of path (the part of a target path below the target directory: the
// stored path and the name as they are composed, with no separator between) is a name that DOS
// could make: none begins with a dot (".ssh", ".", a stored path "." before "profile"), and none
// is a device name (CON, AUX, NUL, PRN, CLOCK$, COM1 to COM9, LPT1 to LPT9, in any case, with or
// without an extension, with or without trailing spaces), which DOS would open as the device.
bool names_are_dos_names(const char* path);

// Whether the base of name[0, length) (the characters before its first dot, trailing spaces
// dropped) is a device name of DOS, in any case: "CON", "nul.txt", "COM9.X", "AUX  .TXT".
bool is_device_name(const char* name, std::size_t length);

// Whether DOS allows the character (code page 437) in an 8.3 name's base or extension: no control
// code, DEL, space or any of "*+,./:;<=>?[\]|.
bool dos_name_allows(unsigned char c);

// Upper case as DOS makes it for file names in code page 437: a-z, and the accented lower-case
// letters (to their capitals where the page has them, else to the plain letter).
unsigned char dos_upper(unsigned char c);

// True for a name DOS can hold as it stands, in the form a member header carries it (code page 437
// bytes): a base of 1 to 8 characters, optionally a dot and an extension of 1 to 3, only
// characters DOS allows in file names, no lower-case letters, and not a device name.
bool dos_name_is_valid(const char* name, std::size_t length);
