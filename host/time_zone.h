// Local time as this host defines it: the zone named by TZ (a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3", or a zone file, ":Europe/Berlin" or a path), or /etc/localtime when
// TZ is unset, read from the zone file's data (TZif) and its rule for the years behind its table.
// Without any of them local time is UTC, as the C library has it.
#pragma once

#include <cstdint>

namespace time_zone {

// Seconds east of UTC in force at the UTC time t.
std::int32_t offset_at(std::int64_t t);

// The UTC time of a local time (seconds since 1970-01-01 00:00 on the local clock). A local time
// that a change to summer time skips is read with the offset before the change; one that occurs
// twice is its first occurrence.
std::int64_t utc_from_local(std::int64_t local);

// The civil calendar (proleptic Gregorian): days since 1970-01-01 of a date, and back.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
void civil_from_days(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day);
std::int64_t floor_div(std::int64_t a, std::int64_t b);

// Forgets the zone read, so that the next conversion reads TZ again (tests change it).
void reset();

}  // namespace time_zone
