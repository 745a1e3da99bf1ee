// DOS file dates and times against Windows file times, in local time as Windows keeps it: the
// time zone's rules for the year in question where Windows has them (dynamic time zone
// information, read for the year), else its rules of today.
#pragma once

#include <cstdint>

#include "platform/win32/win32_api.h"

namespace win32_clock {

// The file time (UTC) a DOS date and time name in local time; false when they name no real moment
// (month 0, 30 February, 25 o'clock, 60 seconds, ...).
bool file_time_from_dos(std::uint16_t date, std::uint16_t time, FILETIME& stamp);

// The DOS date and time of a file time, seconds rounded down to even; a time before 1980-01-01 or
// after 2107-12-31 23:59:58 becomes that limit.
void dos_from_file_time(const FILETIME& stamp, std::uint16_t& date, std::uint16_t& time);

}  // namespace win32_clock
