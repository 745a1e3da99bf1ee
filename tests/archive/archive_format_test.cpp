// The on-disk records keep their file layout and read their fields little-endian.
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ArchiveFormat, MemberHeaderFieldsAreLittleEndian) {
  const unsigned char bytes[29] = {0x1A, 0x02, 'A',  '.',  'T',  'X',  'T',  0,    0,    0,
                                   0,    0,    0,    0,    0,    0x78, 0x56, 0x34, 0x12, 0x21,
                                   0x43, 0x65, 0x87, 0x3D, 0xBB, 0x01, 0x00, 0xCA, 0x01};
  MemberHeader header;
  // The copy takes sizeof header bytes, so the record must be exactly 29 bytes: with padding it
  // would read past the array and shift the fields behind the gap.
  std::memcpy(&header, bytes, sizeof header);
  EXPECT_EQ(header.packed_size, 0x12345678u);
  EXPECT_EQ(header.date, 0x4321);
  EXPECT_EQ(header.time, 0x8765);
  EXPECT_EQ(header.crc, 0xBB3D);
  EXPECT_EQ(header.unpacked_size, 0x01CA0001u);
  EXPECT_STREQ(header.name, "A.TXT");

  // Stores keep the order too: packed_size fills offsets 15 to 18, so its low byte 0xD4 comes
  // first.
  header.packed_size = 0xA1B2C3D4;
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&header)[15], 0xD4);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&header)[18], 0xA1);
}
