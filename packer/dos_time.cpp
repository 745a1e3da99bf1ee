// DOS dates and times from and to host times.
#include "packer/dos_time.h"

#include <cstdio>

namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;

bool names_a_moment(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month >= 1 && month <= 12 && day >= 1 && day <= month_days[month - 1] &&
         !(month == 2 && day == 29 && !leap) && hour <= 23 && minute <= 59 && second <= 58;
}

}  // namespace

std::uint16_t pack_dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - FIRST_YEAR) << 9) | (month << 5) | day);
}

std::uint16_t pack_dos_time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

DosStamp dos_stamp(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {pack_dos_date(FIRST_YEAR, 1, 1), 0, true};
  const int year = tm.tm_year + 1900;
  if (year < FIRST_YEAR) return {pack_dos_date(FIRST_YEAR, 1, 1), pack_dos_time(0, 0, 0), true};
  if (year > LAST_YEAR) return {pack_dos_date(LAST_YEAR, 12, 31), pack_dos_time(23, 59, 58), true};
  // A leap second (tm_sec 60) is held as 58.
  const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return {pack_dos_date(year, tm.tm_mon + 1, tm.tm_mday),
          pack_dos_time(tm.tm_hour, tm.tm_min, second), false};
}

std::optional<std::time_t> host_time(std::uint16_t date, std::uint16_t time) {
  const int year = FIRST_YEAR + (date >> 9);
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  const int second = (time & 0x1F) * 2;
  if (!names_a_moment(year, month, day, hour, minute, second)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the local time of that day, summer time or not
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

std::string format_dos_date(std::uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", FIRST_YEAR + (date >> 9), (date >> 5) & 0x0F,
                date & 0x1F);
  return text;
}

std::string format_dos_time(std::uint16_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 0x3F,
                (time & 0x1F) * 2);
  return text;
}
