// DOS paths and names as this host's: code page 437 bytes and '\' on the DOS side, UTF-8 and '/'
// on Linux's; and the DOS code of a failed read or write. Shared by the services' start (the
// program's own path), their files and their dates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// Room for a host path the services make of a DOS path.
inline constexpr std::size_t HOST_PATH_SIZE = 1024;

// A DOS path as a host path: separators become '/', code page 437 bytes become UTF-8. A drive
// prefix names no drive on this host (INVALID_DRIVE); a path too long for out is PATH_NOT_FOUND.
std::uint16_t to_host_path(const char* dos_path, char (&out)[HOST_PATH_SIZE]);

// A host string (UTF-8) as code page 437 bytes into out (NUL-terminated, cut to fit); characters
// the code page lacks become '?'. Returns false when some character had to be replaced.
bool to_dos_string(const char* host, char* out, std::size_t size);

// The DOS code of a read or write (writing) that failed with the host's errno error.
std::uint16_t io_error(int error, bool writing);

}  // namespace dos
