// DOS dates and times from and to host times.
#include "packer/dos_time.h"

#include <cstdio>

#include "host/dos_time.h"

// Converts between packed DOS fields and host times, and formats the fields as text without
// checking them.
DosStamp dos_stamp(std::time_t t) {
  DosStamp stamp{};
  // The converter returns true when the time fits, so its negation marks a clamped stamp.
  stamp.clamped = !dos_date_time::dos_from_local_time(t, stamp.date, stamp.time);
  return stamp;
}

std::optional<std::time_t> host_time(std::uint16_t date, std::uint16_t time) {
  std::time_t t = 0;
  // Failure needs its own result, since 0 is itself a real host time.
  if (!dos_date_time::local_time_from_dos(date, time, t)) return std::nullopt;
  return t;
}

std::string format_dos_date(std::uint16_t date) {
  // No validation here: date 0 prints as "1980-00-00", ten characters plus the NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", dos_date_time::year(date),
                dos_date_time::month(date), dos_date_time::day(date));
  return text;
}

std::string format_dos_time(std::uint16_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", dos_date_time::hour(time),
                dos_date_time::minute(time), dos_date_time::second(time));
  return text;
}
