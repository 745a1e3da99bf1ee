// The host's own reading of the local time zone against the C library's, over the years DOS dates
// reach: POSIX rules in TZ (northern and southern summer times, half-hour offsets, rules at odd
// hours) and a zone file made here with transitions and a rule for the years behind them.
#include "host/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets TZ for both the C library and the host's reading; restores it afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const std::string& tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
    time_zone::reset();
  }
  ~ZoneScope() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    time_zone::reset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Compares offsets and the way back from local time at many instants from 1980 to 2107, the hours
// around each change of offset included.
void expect_same_as_the_c_library(const std::string& tz) {
  const ZoneScope scope(tz);
  const std::time_t first = 315532800;  // 1980-01-01
  const std::time_t last = 4354819199;  // 2107-12-31
  std::int32_t previous = time_zone::offset_at(first);
  int compared = 0;
  for (std::time_t t = first; t < last; t += 3607 * 7) {
    std::tm tm{};
    ASSERT_NE(::localtime_r(&t, &tm), nullptr);
    const std::int32_t offset = time_zone::offset_at(t);
    ASSERT_EQ(offset, tm.tm_gmtoff) << tz << " at " << t;
    // Away from a change, the local time maps back to the same instant.
    if (offset == previous && time_zone::offset_at(t - 2 * 86400) == offset &&
        time_zone::offset_at(t + 2 * 86400) == offset) {
      ASSERT_EQ(time_zone::utc_from_local(t + offset), t) << tz << " at " << t;
      tm.tm_isdst = -1;
      ASSERT_EQ(std::mktime(&tm), t) << tz;
      ++compared;
    }
    previous = offset;
  }
  EXPECT_GT(compared, 100000) << tz;
}

TEST(TimeZone, PosixRulesAsTheCLibraryReadsThem) {
  for (const char* tz :
       {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3", "<+0530>-5:30", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "XST8XDT,J60/1,J300/1", "YST9YDT,59/1:30,299/2:45"}) {
    expect_same_as_the_c_library(tz);
  }
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A zone file: a version 1 block of one type, then a version 2 block with transitions between
// standard time (+1 h) and summer time (+2 h) from 1981 to 1995, and the rule behind them.
Bytes zone_file() {
  Bytes out;
  auto header = [&](std::uint32_t times, std::uint32_t types, std::uint32_t chars) {
    for (char c : std::string("TZif2")) out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), 15, 0);
    for (std::uint32_t count : {0u, 0u, 0u, times, types, chars}) put32(out, count);
  };
  header(0, 1, 4);
  put32(out, 3600);
  out.push_back(0);
  out.push_back(0);
  for (char c : std::string("CET")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0);
  std::vector<std::int64_t> times;
  for (int year = 1981; year <= 1995; ++year) {
    // The last Sundays of March and September, 01:00 UTC, as such a zone had them.
    const std::int64_t march = time_zone::days_from_civil(year, 3, 31);
    const std::int64_t september = time_zone::days_from_civil(year, 9, 30);
    times.push_back((march - ((march + 4) % 7)) * 86400 + 3600);
    times.push_back((september - ((september + 4) % 7)) * 86400 + 3600);
  }
  header(static_cast<std::uint32_t>(times.size()), 2, 9);
  for (std::int64_t t : times) {
    put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32));
    put32(out, static_cast<std::uint32_t>(t));
  }
  for (std::size_t i = 0; i < times.size(); ++i) out.push_back(i % 2 == 0 ? 1 : 0);
  put32(out, 3600);
  out.push_back(0);
  out.push_back(0);
  put32(out, 7200);
  out.push_back(1);
  out.push_back(4);
  for (char c : std::string("CET\0CEST", 9)) out.push_back(static_cast<std::uint8_t>(c));
  for (char c : std::string("\nCET-1CEST,M3.5.0,M10.5.0/3\n")) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

TEST(TimeZone, ZoneFileAndItsRuleAsTheCLibraryReadsThem) {
  TempDir dir;
  write_file_bytes(dir / "ZONE", zone_file());
  expect_same_as_the_c_library(":" + (dir / "ZONE"));
  expect_same_as_the_c_library(dir / "ZONE");
  // A file cut inside its type table is no zone at all: UTC, for both.
  const Bytes whole = zone_file();
  write_file_bytes(dir / "CUT", Bytes(whole.begin(), whole.end() - 40));
  expect_same_as_the_c_library(dir / "CUT");
}

// Local times that a change skips or repeats: read with the offset before the change, and as
// their first occurrence.
TEST(TimeZone, SkippedAndRepeatedLocalTimes) {
  const ZoneScope scope("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::int64_t march = time_zone::days_from_civil(2021, 3, 28) * 86400;  // a last Sunday
  const std::int64_t october = time_zone::days_from_civil(2021, 10, 31) * 86400;
  EXPECT_EQ(time_zone::utc_from_local(march + 2 * 3600 + 1800), march + 3600 + 1800);
  EXPECT_EQ(time_zone::utc_from_local(october + 2 * 3600 + 1800), october + 1800);
  EXPECT_EQ(time_zone::utc_from_local(october + 3 * 3600 + 1800), october + 2 * 3600 + 1800);
}

}  // namespace
