// The civil calendar of time_zone.h: whole-day arithmetic of the proleptic Gregorian calendar,
// the same on every host.
#include "host/time_zone.h"

namespace time_zone {

// C++ division truncates toward zero, so an inexact quotient of unlike signs is lowered by one:
// floor_div(-1, 400) is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years start in March here, which puts a leap day last; January and February belong to the year
  // before.
  year -= month <= 2;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01, era is 4 and day_of_era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, std::int64_t& month,
                     std::int64_t& day) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // Taking off past leap days keeps day 1460, a 29 February, in year 3.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t m = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * m + 2) / 5 + 1;
  month = m < 10 ? m + 3 : m - 9;
  year = year_of_era + era * 400 + (month <= 2);
}

}  // namespace time_zone
