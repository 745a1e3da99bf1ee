// The host time that a calendar date and time of day name in the local time zone, as the tests
// expect files and stamps to carry it.
#pragma once

#include <ctime>

inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // summer time or not, as that day has it
  return std::mktime(&tm);
}
