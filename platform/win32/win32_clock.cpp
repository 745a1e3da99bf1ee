// Local time through Windows's own conversions, which check the fields of a date as well.
#include "platform/win32/win32_clock.h"

namespace win32_clock {
namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;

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
  local.wYear = static_cast<WORD>(FIRST_YEAR + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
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
      local.wYear < FIRST_YEAR) {
    date = static_cast<std::uint16_t>((1 << 5) | 1);
    time = 0;
    return;
  }
  if (local.wYear > LAST_YEAR) {
    date = static_cast<std::uint16_t>(((LAST_YEAR - FIRST_YEAR) << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>(((local.wYear - FIRST_YEAR) << 9) | (local.wMonth << 5) |
                                    local.wDay);
  time =
      static_cast<std::uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
}

}  // namespace win32_clock
