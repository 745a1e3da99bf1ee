// Files written beside their target on Windows: a file the extractor creates is first a new
// temporary file in the target's directory, marked for deletion from the moment it exists, so
// that the system removes it should the program end in any way before the member has proved good.
// Only then is the mark taken back and the file renamed into the target's place: over the file
// it replaces, or, for a new file, only where no file has appeared meanwhile.
#pragma once

#include "platform/win32/win32_api.h"

namespace staged_file {

// Creates the temporary file for the target (a full path of the \\?\ form), which exists when
// `replacing`; the file gets the attributes `kept` (those of the file it replaces) when it is put
// in place. Returns its handle (open for writing), or INVALID_HANDLE_VALUE with the error in
// GetLastError.
HANDLE create(const wchar_t* target, bool replacing, DWORD kept);

// Whether the handle is a temporary file made by create and not yet committed or discarded.
bool owns(HANDLE file);

// Closes the file and puts it in the target's place. Returns 0, or the Win32 error of the
// failure, in which case the temporary file is gone and the target is left as it was.
DWORD commit(HANDLE file);

// Closes the file, which the system then removes; the target is left as it was.
void discard(HANDLE file);

// Closes every temporary file still open, so that each goes: safe from the console control
// handler's thread, which ends the program right after.
void discard_all();

}  // namespace staged_file
