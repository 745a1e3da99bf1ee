// DOS file dates and times (the packed fields of a member header) from and to host times, in the
// local time zone as DOS keeps them, clamped to the range DOS can hold.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "host/dos_date.h"

struct DosStamp {
  std::uint16_t date;  // year-1980 << 9 | month << 5 | day
  std::uint16_t time;  // hour << 11 | minute << 5 | second / 2
  bool clamped;        // the host time lay outside 1980-01-01 00:00:00 .. 2107-12-31 23:59:58
};

// The DOS date and time of a host time (seconds rounded down to even), clamped into DOS's range.
DosStamp dos_stamp(std::time_t t);

// The host time a DOS date and time name in local time; nullopt when they name no real moment
// (month 0, 30 February, 25 o'clock, ...).
std::optional<std::time_t> host_time(std::uint16_t date, std::uint16_t time);

// "YYYY-MM-DD" and "HH:MM:SS" of the packed fields, whatever their values.
std::string format_dos_date(std::uint16_t date);
std::string format_dos_time(std::uint16_t time);
