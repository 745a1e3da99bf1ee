// Writing and reading the host record's data.
#include "inspect/host_record.h"

#include <cstring>

// Packs a member's host path and permission bits into a record's bytes, and takes them out again.
// Parsing checks the layout, not the parts of the path: "../x" parses, and host_path_is_safe is
// the separate test that refuses it.
static_assert(sizeof(HOST_RECORD_TAG) == HOST_RECORD_TAG_SIZE + 1);

std::string host_record_data(const HostRecord& host) {
  std::string data(HOST_RECORD_TAG, HOST_RECORD_TAG_SIZE);
  const std::uint16_t mode = host.mode & 0777;
  // Low byte first on any host: 0755 is 0x01ED and goes out as ED 01.
  data.push_back(static_cast<char>(mode & 0xFF));
  data.push_back(static_cast<char>(mode >> 8));
  data += host.path;
  return data;
}

std::optional<HostRecord> parse_host_record(std::span<const std::uint8_t> data) {
  // At least 11 bytes are needed, so an empty path is refused and memcmp stays inside data.
  if (data.size() <= HOST_RECORD_FIXED_SIZE ||
      data.size() > HOST_RECORD_FIXED_SIZE + HOST_PATH_MAX ||
      std::memcmp(data.data(), HOST_RECORD_TAG, HOST_RECORD_TAG_SIZE) != 0) {
    return std::nullopt;
  }
  HostRecord host;
  host.mode = static_cast<std::uint16_t>(
      (data[HOST_RECORD_TAG_SIZE] | (data[HOST_RECORD_TAG_SIZE + 1] << 8)) & 0777);
  host.path.assign(reinterpret_cast<const char*>(data.data()) + HOST_RECORD_FIXED_SIZE,
                   data.size() - HOST_RECORD_FIXED_SIZE);
  if (host.path.find('\0') != std::string::npos) return std::nullopt;
  return host;
}

bool host_path_is_safe(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    // "a/" leaves an empty last part and is refused.
    const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}
