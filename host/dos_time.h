// DOS file dates and times against this host's times, in the local time zone as DOS keeps them.
#pragma once

#include <cstdint>
#include <ctime>

#include "host/dos_date.h"

namespace dos_date_time {

// The host time a DOS date and time name in local time (seconds are stored halved); false when
// they name no real moment (month 0, 30 February, 25 o'clock, 60 seconds, ...).
bool local_time_from_dos(std::uint16_t date, std::uint16_t time, std::time_t& t);

// The DOS date and time of a host time, seconds rounded down to even; a time before 1980-01-01 or
// after 2107-12-31 23:59:58 becomes that limit, and the result is false.
bool dos_from_local_time(std::time_t t, std::uint16_t& date, std::uint16_t& time);

}  // namespace dos_date_time
