// Local time through Windows's own conversions, which check the fields of a date as well.
#include "platform/win32/win32_clock.h"

#include "host/dos_date.h"

namespace win32_clock {
namespace {

// The rules of the current time zone for the year: that year's where Windows keeps rules by year,
// else the zone's rules of today. The last year asked is kept.
const TIME_ZONE_INFORMATION& zone_of_year(WORD year) {
  static TIME_ZONE_INFORMATION zone;
  static WORD zone_year = 0;
  if (zone_year != year) {
    if (GetTimeZoneInformationForYear(year, nullptr, &zone) == 0) GetTimeZoneInformation(&zone);
    zone_year = year;
  }
  return zone;
}

}  // namespace

bool file_time_from_dos(std::uint16_t date, std::uint16_t time, FILETIME& stamp) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(dos_date_time::year(date));
  local.wMonth = static_cast<WORD>(dos_date_time::month(date));
  local.wDay = static_cast<WORD>(dos_date_time::day(date));
  local.wHour = static_cast<WORD>(dos_date_time::hour(time));
  local.wMinute = static_cast<WORD>(dos_date_time::minute(time));
  local.wSecond = static_cast<WORD>(dos_date_time::second(time));
  // The conversion of the local fields refuses a date or time that does not exist.
  FILETIME checked;
  SYSTEMTIME utc;
  return SystemTimeToFileTime(&local, &checked) != 0 &&
         TzSpecificLocalTimeToSystemTime(&zone_of_year(local.wYear), &local, &utc) != 0 &&
         SystemTimeToFileTime(&utc, &stamp) != 0;
}

void dos_from_file_time(const FILETIME& stamp, std::uint16_t& date, std::uint16_t& time) {
  SYSTEMTIME utc;
  SYSTEMTIME local;
  if (FileTimeToSystemTime(&stamp, &utc) == 0 ||
      SystemTimeToTzSpecificLocalTime(&zone_of_year(utc.wYear), &utc, &local) == 0 ||
      local.wYear < dos_date_time::FIRST_YEAR) {
    date = pack_dos_date(dos_date_time::FIRST_YEAR, 1, 1);
    time = pack_dos_time(0, 0, 0);
    return;
  }
  if (local.wYear > dos_date_time::LAST_YEAR) {
    date = pack_dos_date(dos_date_time::LAST_YEAR, 12, 31);
    time = pack_dos_time(23, 59, 58);
    return;
  }
  date = pack_dos_date(local.wYear, local.wMonth, local.wDay);
  time = pack_dos_time(local.wHour, local.wMinute, local.wSecond);
}

}  // namespace win32_clock
