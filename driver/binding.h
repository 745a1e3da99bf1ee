// The binding block of this image: where the appended archive begins and the deliverable's own
// name. A tool rewrites both in the file when it binds an archive to the image.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"

// archive_offset as bound into this image (UNBOUND_ARCHIVE_OFFSET in the bare image).
std::uint32_t bound_archive_offset();
// self_name as bound into this image: 13 bytes, NUL-filled (all NUL in the bare image).
const char* bound_self_name();

// Rebinds the running image in memory, as a tool would in the file: for running the extractor
// inside another process (tests) on an archive of that process's choosing.
void set_binding(std::uint32_t archive_offset, const char* self_name);
