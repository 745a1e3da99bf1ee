// The local time zone from TZ or /etc/localtime: the zone file's transitions and its POSIX rule
// (or TZ's own rule) read once, and the civil calendar both directions need.
#include "host/time_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace time_zone {
namespace {

constexpr std::int32_t HOUR = 3600;
constexpr std::int64_t DAY = 86400;

// A day on which summer time begins or ends: Jn (day n of 1..365, 29 February never counted),
// n (day n of 0..365) or Mm.w.d (day d of the week, Sunday 0, in week w of month m, 5 the last),
// and the local time of day of the change.
struct Change {
  char kind = 'M';
  int month = 0, week = 0, day = 0;
  std::int32_t time = 2 * HOUR;
};

struct Rule {
  bool valid = false;
  std::int32_t standard = 0;  // seconds east of UTC
  bool summer_time = false;
  std::int32_t summer = 0;
  Change start, end;
};

// The zone file as read, and where its parts lie.
struct Zone {
  bool loaded = false;
  unsigned char data[65536];
  const unsigned char* times = nullptr;  // big-endian transition times, time_size bytes each
  unsigned time_size = 0;
  std::uint32_t time_count = 0;
  const unsigned char* type_of_time = nullptr;
  const unsigned char* types = nullptr;  // 6 bytes each: i32 offset, isdst, name index
  std::uint32_t type_count = 0;
  Rule rule;  // the file's footer, or TZ's own rule
};

Zone zone;

std::int64_t big_endian(const unsigned char* p, unsigned size) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
  if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(std::int64_t year, int month) {
  static constexpr unsigned char days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// ---- POSIX rules ------------------------------------------------------------------------------

const char* parse_name(const char* p) {
  if (*p == '<') {
    while (*p != '\0' && *p != '>') ++p;
    return *p == '>' ? p + 1 : nullptr;
  }
  const char* start = p;
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) ++p;
  return p - start >= 3 ? p : nullptr;
}

// [+-]hh[:mm[:ss]] into seconds (hours up to 167, as zone files' rules may have them).
const char* parse_time(const char* p, std::int32_t& seconds) {
  int sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  std::int32_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') return nullptr;
    while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + (*p++ - '0');
    if (parts[i] > 167 || *p != ':' || i == 2) break;
    ++p;
  }
  seconds = sign * (parts[0] * HOUR + parts[1] * 60 + parts[2]);
  return p;
}

const char* parse_number(const char* p, int& n) {
  if (*p < '0' || *p > '9') return nullptr;
  n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return p;
}

const char* parse_change(const char* p, Change& change) {
  change = Change{};
  if (*p == 'M') {
    change.kind = 'M';
    p = parse_number(p + 1, change.month);
    if (p == nullptr || *p++ != '.' || (p = parse_number(p, change.week)) == nullptr ||
        *p++ != '.' || (p = parse_number(p, change.day)) == nullptr) {
      return nullptr;
    }
    if (change.month < 1 || change.month > 12 || change.week < 1 || change.week > 5 ||
        change.day > 6) {
      return nullptr;
    }
  } else {
    change.kind = *p == 'J' ? 'J' : 'n';
    if (*p == 'J') ++p;
    if ((p = parse_number(p, change.day)) == nullptr || change.day > 365) return nullptr;
  }
  if (*p == '/') p = parse_time(p + 1, change.time);
  return p;
}

bool parse_rule(const char* p, Rule& rule) {
  rule = Rule{};
  std::int32_t west = 0;
  if ((p = parse_name(p)) == nullptr || (p = parse_time(p, west)) == nullptr) return false;
  rule.standard = -west;
  if (*p != '\0') {
    if ((p = parse_name(p)) == nullptr) return false;
    rule.summer_time = true;
    rule.summer = rule.standard + HOUR;
    if (*p != '\0' && *p != ',') {
      if ((p = parse_time(p, west)) == nullptr) return false;
      rule.summer = -west;
    }
    if (*p == '\0') {
      // A summer time without its days: the rule of the United States.
      parse_change("M3.2.0", rule.start);
      parse_change("M11.1.0", rule.end);
    } else if (*p++ != ',' || (p = parse_change(p, rule.start)) == nullptr || *p++ != ',' ||
               (p = parse_change(p, rule.end)) == nullptr) {
      return false;
    }
  }
  rule.valid = *p == '\0';
  return rule.valid;
}

// The local time (seconds since the epoch on the local clock) at which change happens in year.
std::int64_t change_time(const Change& change, std::int64_t year) {
  std::int64_t day = days_from_civil(year, 1, 1);
  if (change.kind == 'J') {
    day += change.day - 1 + (is_leap(year) && change.day >= 60 ? 1 : 0);
  } else if (change.kind == 'n') {
    day += change.day;
  } else {
    const std::int64_t first = days_from_civil(year, change.month, 1);
    const int weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 a Thursday
    int date = 1 + (change.day - weekday + 7) % 7 + 7 * (change.week - 1);
    if (date > month_days(year, change.month)) date -= 7;
    day = first + date - 1;
  }
  return day * DAY + change.time;
}

std::int32_t rule_offset(const Rule& rule, std::int64_t t) {
  if (!rule.summer_time) return rule.standard;
  std::int64_t year, month, day;
  civil_from_days(floor_div(t + rule.standard, DAY), year, month, day);
  const std::int64_t start = change_time(rule.start, year) - rule.standard;
  const std::int64_t end = change_time(rule.end, year) - rule.summer;
  const bool summer = start < end ? (t >= start && t < end) : !(t >= end && t < start);
  return summer ? rule.summer : rule.standard;
}

// ---- Zone files -------------------------------------------------------------------------------

bool read_zone_file_parts(const char* path);

// Reads the zone file at path; a file that is not whole leaves no part of itself behind.
bool read_zone_file(const char* path) {
  if (read_zone_file_parts(path)) return true;
  zone.time_count = 0;
  zone.type_count = 0;
  zone.rule = Rule{};
  return false;
}

bool read_zone_file_parts(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t size = 0;
  for (ssize_t n; size < sizeof zone.data &&
                  (n = ::read(fd, zone.data + size, sizeof zone.data - size)) > 0;) {
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const unsigned char* p = zone.data;
  const unsigned char* end = zone.data + size;
  if (size < 44 || std::memcmp(p, "TZif", 4) != 0) return false;
  // The first header and data block have 32-bit times; from version 2 on a second header and
  // block with 64-bit times follow, then the rule for the times behind the table.
  const bool wide = p[4] >= '2';
  for (int block = 0;; ++block) {
    if (end - p < 44) return false;
    const auto count = [&](int i) {
      return static_cast<std::uint32_t>(big_endian(p + 20 + 4 * i, 4));
    };
    const std::uint32_t is_ut = count(0), is_std = count(1), leaps = count(2), times = count(3),
                        types = count(4), chars = count(5);
    const unsigned time_size = block == 0 ? 4 : 8;
    const std::uint64_t data_size = std::uint64_t{times} * (time_size + 1) + types * 6ull + chars +
                                    leaps * (time_size + 4ull) + is_std + is_ut;
    if (types == 0 || data_size > static_cast<std::uint64_t>(end - p - 44)) return false;
    if (!wide || block == 1) {
      zone.time_size = time_size;
      zone.time_count = times;
      zone.times = p + 44;
      zone.type_of_time = zone.times + std::uint64_t{times} * time_size;
      zone.types = zone.type_of_time + times;
      zone.type_count = types;
      for (std::uint32_t i = 0; i < times; ++i) {
        if (zone.type_of_time[i] >= types) return false;
      }
      p += 44 + data_size;
      break;
    }
    p += 44 + data_size;
  }
  // The footer: a POSIX rule between two newlines (empty when there is none).
  if (wide && end - p >= 2 && *p == '\n') {
    const unsigned char* close =
        static_cast<const unsigned char*>(std::memchr(p + 1, '\n', end - p - 1));
    if (close != nullptr) {
      char text[256];
      const std::size_t length = static_cast<std::size_t>(close - p - 1);
      if (length < sizeof text) {
        std::memcpy(text, p + 1, length);
        text[length] = '\0';
        parse_rule(text, zone.rule);
      }
    }
  }
  return true;
}

void load() {
  zone.loaded = true;
  zone.time_count = 0;
  zone.type_count = 0;
  zone.rule = Rule{};
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    read_zone_file("/etc/localtime");
    return;
  }
  if (*tz == ':') ++tz;
  if (*tz == '\0') return;  // UTC
  if (*tz == '/') {
    read_zone_file(tz);
    return;
  }
  // A zone's name is a file below the zone directory; failing that, the text is a rule.
  const char* directory = std::getenv("TZDIR");
  if (directory == nullptr || *directory == '\0') directory = "/usr/share/zoneinfo";
  char path[1024];
  const std::size_t d = std::strlen(directory), n = std::strlen(tz);
  bool climbs = false;  // a ".." in the name could leave the zone directory
  for (const char* c = tz; *c != '\0'; ++c) climbs = climbs || (c[0] == '.' && c[1] == '.');
  if (d + 1 + n < sizeof path && !climbs) {
    std::memcpy(path, directory, d);
    path[d] = '/';
    std::memcpy(path + d + 1, tz, n + 1);
    if (read_zone_file(path)) return;
  }
  parse_rule(tz, zone.rule);
}

}  // namespace

std::int32_t offset_at(std::int64_t t) {
  if (!zone.loaded) load();
  if (zone.type_count == 0) return zone.rule.valid ? rule_offset(zone.rule, t) : 0;
  const auto type_offset = [](unsigned type) {
    return static_cast<std::int32_t>(big_endian(zone.types + 6 * type, 4));
  };
  if (zone.time_count == 0 || t < big_endian(zone.times, zone.time_size)) {
    if (zone.time_count == 0 && zone.rule.valid) return rule_offset(zone.rule, t);
    return type_offset(0);
  }
  // The last transition at or before t.
  std::uint32_t low = 0, high = zone.time_count;
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (big_endian(zone.times + middle * zone.time_size, zone.time_size) <= t) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (low == zone.time_count - 1 && zone.rule.valid) return rule_offset(zone.rule, t);
  return type_offset(zone.type_of_time[low]);
}

std::int64_t utc_from_local(std::int64_t local) {
  // The offsets a day before and a day after: around one change they are the offsets before and
  // after it, and a local time is valid under an offset when that offset is in force then.
  const std::int32_t before = offset_at(local - DAY);
  const std::int32_t after = offset_at(local + DAY);
  const std::int64_t early = local - before;
  const std::int64_t late = local - after;
  const bool early_valid = offset_at(early) == before;
  const bool late_valid = offset_at(late) == after;
  if (early_valid && late_valid) return early < late ? early : late;
  if (late_valid) return late;
  return early;  // valid, or skipped by a change to summer time: the offset before it
}

void reset() { zone.loaded = false; }

}  // namespace time_zone
