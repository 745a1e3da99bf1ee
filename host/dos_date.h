// The packed date and time of a DOS directory entry and a member header, as two 16-bit fields:
// the one packing and unpacking that every host part (the hosts' services, the packer, the tools)
// applies.
#pragma once

#include <cstdint>

namespace dos_date_time {

// The years a packed date can hold.
inline constexpr int FIRST_YEAR = 1980;
inline constexpr int LAST_YEAR = 2107;

constexpr int year(std::uint16_t date) { return FIRST_YEAR + (date >> 9); }
constexpr int month(std::uint16_t date) { return (date >> 5) & 0x0F; }
constexpr int day(std::uint16_t date) { return date & 0x1F; }
constexpr int hour(std::uint16_t time) { return time >> 11; }
constexpr int minute(std::uint16_t time) { return (time >> 5) & 0x3F; }
constexpr int second(std::uint16_t time) { return (time & 0x1F) * 2; }

}  // namespace dos_date_time

// year-1980 << 9 | month << 5 | day.
constexpr std::uint16_t pack_dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - dos_date_time::FIRST_YEAR) << 9) | (month << 5) | day);
}

// hour << 11 | minute << 5 | second / 2: seconds are stored halved.
constexpr std::uint16_t pack_dos_time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
