// The test double itself: faults land on the call asked for, the disk fills where told, keys run
// out into N.
#include "tests/support/test_dos.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(TestDos, InjectsFaultsShortWritesAndScriptedKeys) {
  TempDir dir;
  TestDos dos_services;
  dos_services.fault = [](TestDos::Call call, unsigned index) -> std::uint16_t {
    return call == TestDos::Call::read_file && index == 1 ? 30 : 0;
  };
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
  EXPECT_EQ(dos_services.read_file(h, buffer, 1, done), 0);
  EXPECT_EQ(dos_services.read_file(h, buffer, 1, done), 30);
  EXPECT_EQ(dos_services.read_file(h, buffer, 8, done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(dos_services.calls(TestDos::Call::read_file), 3u);

  EXPECT_EQ(dos_services.read_key_with_echo(), 'q');
  EXPECT_EQ(dos_services.read_key_with_echo(), 'N');
  EXPECT_EQ(dos_services.console, "q");
}
