// DOS dates and times from and to host times.
#include "packer/dos_time.h"

#include <cstdio>

#include "platform/dos_clock.h"

namespace {

// Packs, unpacks and prints 16-bit DOS date and time fields, leaving conversion from and to host
// time to the dos:: functions and turning their failure results into clamped or nullopt.
constexpr int FIRST_YEAR = 1980;

}  // namespace

std::uint16_t pack_dos_date(int year, int month, int day) {
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  return static_cast<std::uint16_t>(((year - FIRST_YEAR) << 9) | (month << 5) | day);
}

std::uint16_t pack_dos_time(int hour, int minute, int second) {
  // Halving drops odd seconds: 13:45:31 packs to 0x6DAF and prints as 13:45:30.
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

DosStamp dos_stamp(std::time_t t) {
  DosStamp stamp{};
  stamp.clamped = !dos::dos_from_local_time(t, stamp.date, stamp.time);
  return stamp;
}

std::optional<std::time_t> host_time(std::uint16_t date, std::uint16_t time) {
  std::time_t t = 0;
  if (!dos::local_time_from_dos(date, time, t)) return std::nullopt;
  return t;
}

std::string format_dos_date(std::uint16_t date) {
  char text[16];
  // No range check: date 0 prints as 1980-00-00.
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
