// The host record: an extended record of a type the extractor skips (it acts on types 1 and 2
// only), written by sfxtool for each member it packs from a host file, holding the file's path
// below the inputs as it was given (UTF-8, '/' between the parts) and its permission bits, so that
// sfxtool can give the member back its host name and executable bit, and match it when the same
// tree is added again. Its data begins with a tag, so that a record of the same type written by
// some other program is never taken for one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::uint8_t RECORD_HOST = 0xC8;

// Data: HOST_RECORD_TAG (8 bytes), the mode (u16, the permission bits 0777), then the path.
inline constexpr char HOST_RECORD_TAG[] = "SFXHOST\x01";
inline constexpr std::size_t HOST_RECORD_TAG_SIZE = 8;
inline constexpr std::size_t HOST_RECORD_FIXED_SIZE = HOST_RECORD_TAG_SIZE + 2;
// A host path this long is longer than any host accepts (PATH_MAX); data beyond is none of ours.
inline constexpr std::size_t HOST_PATH_MAX = 4095;

struct HostRecord {
  std::string path;  // relative, '/' between non-empty parts, no NUL
  std::uint16_t mode = 0644;
};

// The record's data for a host path and mode.
std::string host_record_data(const HostRecord& host);

// The host record in data, when data is one: the tag, a path of 1 to HOST_PATH_MAX bytes without
// NUL. Anything else (another program's record of this type) gives nothing.
std::optional<HostRecord> parse_host_record(std::span<const std::uint8_t> data);

// True when a host path may be written below a directory: relative, parts neither empty nor "."
// nor "..", no NUL. The parts are then entered one by one without following links.
bool host_path_is_safe(const std::string& path);
