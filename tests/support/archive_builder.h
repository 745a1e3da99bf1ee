// Building archives for tests, byte by byte: member headers with any field values, member data,
// end markers, extended records and the final record, damaged bytes wherever a test wants them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);
// A repeatable pattern of count bytes (every value 0..255 occurs, no run is long).
Bytes pattern_bytes(std::size_t count, std::uint32_t seed = 1);
// The CRC-16 a member header carries for these unpacked bytes.
std::uint16_t crc_of(const Bytes& data);

// DOS date and time fields.
std::uint16_t dos_date(int year, int month, int day);
std::uint16_t dos_time(int hour, int minute, int second);

// A member header with the given fields; name is copied into the 13-byte field, NUL-filled (a
// name of 13 characters leaves no NUL).
MemberHeader make_header(const std::string& name, std::uint8_t method, std::uint32_t packed_size,
                         std::uint32_t unpacked_size, std::uint16_t crc,
                         std::uint16_t date = 0x5A21, std::uint16_t time = 0x6000);

class ArchiveBuilder {
 public:
  // A stored member (method 2) with correct sizes and CRC; returns the header's offset.
  std::size_t stored(const std::string& name, const Bytes& data, std::uint16_t date = 0x5A21,
                     std::uint16_t time = 0x6000);
  // Any header followed by any data.
  std::size_t member(const MemberHeader& header, const Bytes& data);
  ArchiveBuilder& end_marker();
  // A record header with its length taken from data, then the data.
  ArchiveBuilder& record(std::uint8_t type, std::uint16_t entry, const Bytes& data);
  ArchiveBuilder& record(std::uint8_t type, std::uint16_t entry, const std::string& text) {
    return record(type, entry, bytes_of(text));
  }
  // A record header with any length and no data behind it.
  ArchiveBuilder& record_header(std::uint8_t type, std::uint16_t entry, std::uint32_t length);
  ArchiveBuilder& final_record();
  ArchiveBuilder& raw(const Bytes& data);

  Bytes& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};
