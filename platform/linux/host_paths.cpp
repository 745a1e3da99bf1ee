// DOS paths and names to and from this host's, and the DOS code of a failed transfer.
#include "platform/linux/host_paths.h"

#include <cerrno>
#include <cstring>

#include "host/text/cp437.h"
#include "platform/dos.h"

namespace dos {

std::uint16_t to_host_path(const char* dos_path, char (&out)[HOST_PATH_SIZE]) {
  const auto* p = reinterpret_cast<const unsigned char*>(dos_path);
  if (p[0] != 0 && p[1] == ':') return INVALID_DRIVE;
  std::size_t n = 0;
  for (; *p != 0; ++p) {
    char utf8[4];
    const std::size_t len =
        *p == '\\' ? (utf8[0] = '/', 1) : cp437::put_utf8(cp437::to_unicode(*p, false), utf8);
    if (n + len >= HOST_PATH_SIZE) return PATH_NOT_FOUND;
    std::memcpy(out + n, utf8, len);
    n += len;
  }
  out[n] = '\0';
  return OK;
}

bool to_dos_string(const char* host, char* out, std::size_t size) {
  const char* p = host;
  const char* end = host + std::strlen(host);
  std::size_t n = 0;
  bool exact = true;
  while (p < end && n + 1 < size) {
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    if (byte < 0) exact = false;
    out[n++] = static_cast<char>(byte < 0 ? '?' : byte);
  }
  out[n] = '\0';
  return exact && p == end;
}

std::uint16_t io_error(int error, bool writing) {
  switch (error) {
    case EBADF:
      return INVALID_HANDLE;
    case EISDIR:
    case EACCES:
    case EPERM:
      return ACCESS_DENIED;
    case EIO:
      return writing ? 29 : 30;  // write fault, read fault
    default:
      return GENERAL_FAILURE;
  }
}

}  // namespace dos
