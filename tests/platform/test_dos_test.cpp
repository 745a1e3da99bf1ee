// The test double itself: faults land on the access asked for (file, opening, position), the disk
// fills where told, keys run out into N.
#include "tests/support/test_dos.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(TestDos, InjectsFaultsShortWritesAndScriptedKeys) {
  TempDir dir;
  TestDos dos_services;
  // The read that starts at position 1 of F, on the handle of its second opening (the creation
  // was the first).
  dos_services.fault = TestDos::fail_at({TestDos::Call::read_file, dir / "F", 1, 1, 0}, 30);
  dos_services.write_capacity = 5;
  dos_services.keys = "q";

  dos::Handle h = 0;
  ASSERT_EQ(dos_services.create_file((dir / "F").c_str(), 0, h), 0);
  std::uint16_t done = 0;
  EXPECT_EQ(dos_services.write_file(h, "abc", 3, done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(dos_services.write_file(h, "defg", 4, done), 0);
  EXPECT_EQ(done, 2);  // short: the disk is full
  dos_services.close_file(h);

  ASSERT_EQ(dos_services.open_file((dir / "F").c_str(), 0, h), 0);
  char buffer[8];
  std::uint32_t position = 0;
  EXPECT_EQ(dos_services.read_file(h, buffer, 1, done), 0);
  EXPECT_EQ(dos_services.read_file(h, buffer, 1, done), 30);
  EXPECT_EQ(dos_services.read_file(h, buffer, 8, done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(dos_services.calls(TestDos::Call::read_file), 3u);
  // Reads from position 1 again are other accesses (the one behind the failed read was the
  // first repeat): they do not fail.
  ASSERT_EQ(dos_services.seek(h, dos::SeekOrigin::START, 1, position), 0);
  EXPECT_EQ(dos_services.read_file(h, buffer, 1, done), 0);
  EXPECT_EQ(dos_services.accesses.back().repeat, 2u);

  EXPECT_EQ(dos_services.read_key_with_echo(), 'q');
  EXPECT_EQ(dos_services.read_key_with_echo(), dos::KEY_END_OF_INPUT);
  EXPECT_EQ(dos_services.console, "q");
}
