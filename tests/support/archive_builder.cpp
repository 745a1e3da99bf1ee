// Test archives, assembled byte by byte.
#include "tests/support/archive_builder.h"

#include <algorithm>
#include <cstring>

#include "packer/member_crc.h"

// Copies the characters as they are, embedded NULs included, and adds no terminator.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes pattern_bytes(std::size_t count, std::uint32_t seed) {
  Bytes out(count);
  // Unsigned arithmetic wraps at 32 bits, so equal seeds give equal bytes everywhere.
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps.
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// Uses the packer's own function, so a change there also changes the CRCs of the test archives.
std::uint16_t crc_of(const Bytes& data) { return member_crc(data); }

std::uint16_t dos_date(int year, int month, int day) {
  // 2025-01-01 gives 45 << 9 | 1 << 5 | 1 = 0x5A21, the default date in the header. Values are not
  // checked: a month above 15 would run into the year bits.
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t dos_time(int hour, int minute, int second) {
  // Noon gives 12 << 11 = 0x6000. An odd second is rounded down, so 59 reads back as 58.
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

MemberHeader make_header(const std::string& name, std::uint8_t method, std::uint32_t packed_size,
                         std::uint32_t unpacked_size, std::uint16_t crc, std::uint16_t date,
                         std::uint16_t time) {
  MemberHeader header;
  // Clearing first makes the rest of a short name NUL, since the copy below fills only as many
  // bytes as the name has.
  std::memset(&header, 0, sizeof header);
  header.marker = MEMBER_MARKER;
  header.method = method;
  // A longer name is cut to the field's size without an error.
  std::memcpy(header.name, name.data(), std::min(name.size(), MEMBER_NAME_SIZE));
  header.packed_size = packed_size;
  header.date = date;
  header.time = time;
  header.crc = crc;
  header.unpacked_size = unpacked_size;
  return header;
}

std::size_t ArchiveBuilder::stored(const std::string& name, const Bytes& data, std::uint16_t date,
                                   std::uint16_t time) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return member(make_header(name, METHOD_STORED, size, size, crc_of(data), date, time), data);
}

std::size_t ArchiveBuilder::member(const MemberHeader& header, const Bytes& data) {
  // Taken before the insert, so it is the offset at which this header starts, and a test can use
  // it to damage bytes there.
  const std::size_t at = bytes_.size();
  const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
  // The struct's memory is the file format here, with no conversion of fields. The sizes in the
  // header are not compared with data.
  bytes_.insert(bytes_.end(), p, p + sizeof header);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return at;
}

// Just the two marker bytes, not a full member header.
ArchiveBuilder& ArchiveBuilder::end_marker() { return raw({MEMBER_MARKER, METHOD_END}); }

ArchiveBuilder& ArchiveBuilder::record(std::uint8_t type, std::uint16_t entry, const Bytes& data) {
  record_header(type, entry, static_cast<std::uint32_t>(data.size()));
  return raw(data);
}

ArchiveBuilder& ArchiveBuilder::record_header(std::uint8_t type, std::uint16_t entry,
                                              std::uint32_t length) {
  ExtRecordHeader header;
  header.marker = RECORD_MARKER;
  header.type = type;
  header.entry = entry;
  header.length = length;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
  // Only the header is appended, so length may promise more data than follows.
  return raw(Bytes(p, p + sizeof header));
}

ArchiveBuilder& ArchiveBuilder::final_record() { return raw({RECORD_MARKER, RECORD_END}); }

ArchiveBuilder& ArchiveBuilder::raw(const Bytes& data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}
