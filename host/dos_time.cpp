// DOS dates and times from and to this host's times, through its time zone.
#include "host/dos_time.h"

#include "host/time_zone.h"

namespace dos_date_time {
namespace {

// The month is tested before it indexes month_days, since its four-bit field can hold 0 or 13 to
// 15. Fields cut from unsigned values are never negative, so the time needs upper bounds only; a
// seconds field of 30 or 31 decodes to 60 or 62 and is refused.
bool names_a_moment(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month >= 1 && month <= 12 && day >= 1 && day <= month_days[month - 1] &&
         !(month == 2 && day == 29 && !leap) && hour <= 23 && minute <= 59 && second <= 58;
}

}  // namespace

bool local_time_from_dos(std::uint16_t date, std::uint16_t time, std::time_t& t) {
  const int y = year(date);
  const int mo = month(date);
  const int d = day(date);
  const int h = hour(time);
  const int mi = minute(time);
  const int s = second(time);
  // On refusal t keeps its old value.
  if (!names_a_moment(y, mo, d, h, mi, s)) return false;
  const std::int64_t local = time_zone::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  t = static_cast<std::time_t>(time_zone::utc_from_local(local));
  return true;
}

bool dos_from_local_time(std::time_t t, std::uint16_t& date, std::uint16_t& time) {
  const std::int64_t local = static_cast<std::int64_t>(t) + time_zone::offset_at(t);
  // Rounding down keeps seconds within 0 to 86399 before 1970 too: local -1 gives day -1, second
  // 86399.
  const std::int64_t days = time_zone::floor_div(local, 86400);
  const std::int64_t seconds = local - days * 86400;
  std::int64_t year, month, day;
  time_zone::civil_from_days(days, year, month, day);
  // The limits are applied before packing because the year has seven bits, 0 to 127 from 1980.
  if (year < FIRST_YEAR) {
    date = pack_dos_date(FIRST_YEAR, 1, 1);
    time = pack_dos_time(0, 0, 0);
    return false;
  }
  if (year > LAST_YEAR) {
    date = pack_dos_date(LAST_YEAR, 12, 31);
    time = pack_dos_time(23, 59, 58);
    return false;
  }
  date = pack_dos_date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  // Halving drops an odd second: 59 is stored as 29 and reads back as 58.
  time = pack_dos_time(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60));
  return true;
}

}  // namespace dos_date_time
