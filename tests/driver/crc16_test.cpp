// The member CRC: its table and check value, and its fast forms (folded where the processor
// multiplies without carries, sliced everywhere) against the one-lookup-per-byte form, across the
// lengths where each form hands over to the next: blocks of 16 bytes, steps of 64, and the tails
// behind them.
#include "archive/crc16.h"

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"

namespace {

TEST(Crc16, TableEndsAndCheckValue) {
  EXPECT_EQ(crc16_table[0], 0x0000);
  EXPECT_EQ(crc16_table[1], 0xC0C1);
  EXPECT_EQ(crc16_table[2], 0xC181);
  EXPECT_EQ(crc16_table[3], 0x0140);
  EXPECT_EQ(crc16_table[255], 0x4040);
  const Bytes check = bytes_of("123456789");
  EXPECT_EQ(crc16_update(0, check.data(), 9), 0xBB3D);
  EXPECT_EQ(crc16_update(0x1234, check.data(), 0), 0x1234);
  // Fed in pieces, the register runs on.
  EXPECT_EQ(crc16_update(crc16_update(0, check.data(), 4), check.data() + 4, 5), 0xBB3D);
}

TEST(Crc16FastForms, AgreeWithTheBytewiseFormAtEveryLengthAndAlignment) {
  const Bytes data = pattern_bytes(66000, 5);
  for (const std::uint16_t start : {0x0000, 0xFFFF, 0xA001, 0x1D0F}) {
    for (std::size_t offset = 0; offset < 16; offset += 3) {
      const std::uint8_t* p = data.data() + offset;
      for (std::uint16_t count = 0; count <= 600; ++count) {
        const std::uint16_t expected = crc16_update_bytewise(start, p, count);
        ASSERT_EQ(crc16_update(start, p, count), expected)
            << start << " " << offset << " " << count;
        ASSERT_EQ(crc16_update_sliced(start, p, count), expected)
            << start << " " << offset << " " << count;
      }
      for (const std::uint16_t count : {4095, 4096, 4097, 65023, 65024, 65535}) {
        const std::uint16_t expected = crc16_update_bytewise(start, p, count);
        EXPECT_EQ(crc16_update(start, p, count), expected)
            << start << " " << offset << " " << count;
        EXPECT_EQ(crc16_update_sliced(start, p, count), expected)
            << start << " " << offset << " " << count;
      }
    }
  }
}

TEST(Crc16FastForms, LongRunsOfOneByteValue) {
  // Zeros leave a zero register as it is; a register of all ones meets every folding constant.
  for (const std::uint8_t value : {0x00, 0xFF}) {
    const Bytes data(65024, value);
    for (const std::uint16_t start : {0x0000, 0xFFFF}) {
      EXPECT_EQ(crc16_update(start, data.data(), 65024),
                crc16_update_bytewise(start, data.data(), 65024));
    }
  }
}

}  // namespace
