// Paths as DOS resolves them, for the DOS image's services: the full name a path stands for, so
// that two spellings of one file can be told apart from two files, and whether DOS would keep a
// path's names as written or cut them to 8.3.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace dos {

// The longest full name DOS gives (function 60h), with its NUL.
inline constexpr std::uint16_t FULL_NAME_SIZE = 128;

// The full name of path into out, so that two paths name the same file exactly when their full
// names are the same: on DOS 3 and later drive, root, directories and name in capitals, as
// function 60h tells it (which also sees through SUBST and JOIN). DOS 2 tells no such name: there
// it is the path's last name in capitals, so that files of one name are taken for one file.
// False when DOS refuses the path or the name would not fit.
bool full_name(const char* path, Version version, char (&out)[FULL_NAME_SIZE]);

// Whether every name along path is one DOS keeps as written: at most 8 characters before its dot
// and 3 after it, one dot at most and no space ("." and ".." are the directory and its parent; a
// drive prefix is no name). DOS cuts a longer name silently and drops a space, so that two names
// of an archive could become one file; a name of two dots it does not make at all, and a member
// of that name would be written whole before it failed to take its name.
bool keeps_names(const char* path);

// Whether DOS takes names (or full names) a and b for the same: the same but for the case of the
// letters a to z, which it makes capitals.
bool same_name(const char* a, const char* b);

}  // namespace dos
