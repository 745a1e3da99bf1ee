// Local time on Windows: the system's time zone and the rules it has for each year (Windows keeps
// the rules of recent years only; older years take the earliest it has).
#include <windows.h>

#include "host/time_zone.h"

namespace time_zone {
namespace {

// Seconds since 1970 and SYSTEMTIME, through the 100-nanosecond steps since 1601 of a FILETIME.
constexpr std::int64_t EPOCH_1601 = 11644473600;

bool to_system_time(std::int64_t t, SYSTEMTIME& out) {
  if (t < -EPOCH_1601) return false;
  const auto ticks = static_cast<std::uint64_t>((t + EPOCH_1601) * 10000000);
  FILETIME file{};
  file.dwLowDateTime = static_cast<DWORD>(ticks);
  file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return FileTimeToSystemTime(&file, &out) != 0;
}

std::int64_t from_system_time(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - EPOCH_1601;
}

}  // namespace

std::int32_t offset_at(std::int64_t t) {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!to_system_time(t, utc) || SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) == 0) {
    return 0;
  }
  return static_cast<std::int32_t>(from_system_time(local) - from_system_time(utc));
}

std::int64_t utc_from_local(std::int64_t local) {
  SYSTEMTIME wall{};
  SYSTEMTIME utc{};
  if (!to_system_time(local, wall) || TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) == 0) {
    return local;
  }
  return from_system_time(utc);
}

// Windows is asked each time.
void reset() {}

}  // namespace time_zone
