// The file the DOS image writes a member into: a new temporary file in the target's directory,
// put in the target's place only when it is closed after the member proved good, and deleted
// instead when the member fails or the run is broken off. An existing file stays exactly as it
// was until then: function 3Ch would truncate it at once. One such file is open at a time.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace dos::staged {

// Creates the temporary file for the target path (function 5Ah on DOS 3 and later; on DOS 2, which
// lacks it, a free name of its own made with 3Ch). A DOS error code (PATH_NOT_FOUND when the
// target's directory is missing); ACCESS_DENIED when the file made is a device (IOCTL 4400h).
std::uint16_t create(const char* path, std::uint16_t attribute, Version version, Handle& handle);

// Whether handle is the temporary file made by create, not yet committed or discarded.
bool owns(Handle handle);

// Closes the temporary file and puts it in the target's place: the old file is deleted (41h),
// then the temporary one renamed (56h), as DOS renames only onto a free name. A DOS error code;
// the temporary file is gone then.
std::uint16_t commit(Handle handle);

// Closes and deletes the temporary file; the target stays as it was.
void discard(Handle handle);

// For a run broken off: a commit under way is carried through, any other file is discarded.
void abandon();

}  // namespace dos::staged
