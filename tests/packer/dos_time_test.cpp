// DOS dates and times from host times: the packed fields, clamping to DOS's range, and the way
// back for dates that name a real moment.
#include "packer/dos_time.h"

#include <gtest/gtest.h>

#include "tests/support/local_time.h"

TEST(DosTime, PacksLocalTimeAndRoundsSecondsDown) {
  const DosStamp s = dos_stamp(local_time(1994, 6, 15, 13, 45, 31));
  // Seconds are stored in units of two: 31 / 2 gives a field of 15, which reads back as 30. Losing
  // that odd second does not count as clamping.
  EXPECT_FALSE(s.clamped);
  EXPECT_EQ(s.date, ((1994 - 1980) << 9) | (6 << 5) | 15);
  EXPECT_EQ(s.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(format_dos_date(s.date), "1994-06-15");
  EXPECT_EQ(format_dos_time(s.time), "13:45:30");
  EXPECT_EQ(host_time(s.date, s.time), local_time(1994, 6, 15, 13, 45, 30));
}

TEST(DosTime, ClampsToTheRangeDosHolds) {
  const DosStamp early = dos_stamp(local_time(1979, 12, 31, 23, 59, 59));
  EXPECT_TRUE(early.clamped);
  EXPECT_EQ(format_dos_date(early.date) + " " + format_dos_time(early.time), "1980-01-01 00:00:00");
  // The range's first moment must pass unflagged, so the lower limit is inclusive.
  const DosStamp first = dos_stamp(local_time(1980, 1, 1, 0, 0, 0));
  EXPECT_FALSE(first.clamped);
  const DosStamp late = dos_stamp(local_time(2108, 1, 1, 0, 0, 0));
  EXPECT_TRUE(late.clamped);
  EXPECT_EQ(format_dos_date(late.date) + " " + format_dos_time(late.time), "2107-12-31 23:59:58");
  // The last second of 2107 is still in range. Its field of 29 means 58 seconds, and that is
  // rounding, so the flag stays false.
  EXPECT_FALSE(dos_stamp(local_time(2107, 12, 31, 23, 59, 59)).clamped);
}

TEST(DosTime, FieldsThatNameNoMomentHaveNoHostTime) {
  EXPECT_EQ(host_time(pack_dos_date(1994, 0, 1), 0), std::nullopt);
  EXPECT_EQ(host_time(pack_dos_date(1994, 2, 30), 0), std::nullopt);
  EXPECT_EQ(host_time(pack_dos_date(1993, 2, 29), 0), std::nullopt);
  EXPECT_NE(host_time(pack_dos_date(1996, 2, 29), 0), std::nullopt);
  // Hour 24 fits the five-bit hour field, so the way back has to check the value, not just unpack
  // it.
  EXPECT_EQ(host_time(pack_dos_date(1994, 1, 1), pack_dos_time(24, 0, 0)), std::nullopt);
  EXPECT_EQ(host_time(pack_dos_date(1994, 1, 1), 0x1F), std::nullopt);  // 62 seconds
}
