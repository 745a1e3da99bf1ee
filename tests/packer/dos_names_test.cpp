// 8.3 names: which names DOS holds as they stand, how host names are mapped (upper case, forbidden
// characters, cut parts, device names, "~N" on collisions) and the code page 437 conversions.
#include "packer/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dos_names::DirectoryNames;
using dos_names::is_valid_name;

TEST(DosNames, ValidNames) {
  for (const char* name : {"A", "README.TXT", "ABCDEFGH.XYZ", "A-B_C.~$!", "1", "X.Y",
                           "{}@^`'().#%&", "\x80\x9A.DAT", "\xE1\xE5"}) {
    EXPECT_TRUE(is_valid_name(name)) << name;
  }
}

TEST(DosNames, InvalidNames) {
  for (const char* name : {"",           ".TXT",   "A.",
                           "ABCDEFGHI",  "A.ABCD", "readme.txt",
                           "Readme.TXT", "A B",    "A+B",
                           "A.B.C",      "A*",     "A?",
                           "A\\B",       "A/B",    "A:",
                           "A;B",        "A[1]",   "A|B",
                           "A\x01",      "A\x7F",  "CON",
                           "NUL.TXT",    "com1.x", "LPT3",
                           "COM9.TXT",   "lpt5",   "\x82.TXT" /* lower-case e acute */,
                           "..",         "."}) {
    EXPECT_FALSE(is_valid_name(name)) << name;
  }
}

TEST(DosNames, MappingOfHostNames) {
  struct Case {
    const char* host;
    const char* dos;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "README.TXT", false},
      {"readme.txt", "README.TXT", false},        // upper case alone is no mapping: DOS has no case
      {"caf\xC3\xA9.txt", "CAF\x90.TXT", false},  // e acute to its capital, as DOS does
      {"my file.text", "MY_FILE.TEX", true},
      {".profile", "PROFILE", true},
      {"archive.tar.gz", "ARCHIVE_.GZ", true},
      {"verylongfilename.c", "VERYLONG.C", true},
      {"a+b=c.txt", "A_B_C.TXT", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__.TXT", true},  // characters code page 437 lacks
      {"con", "CON_", true},
      {"aux.c", "AUX_.C", true},
      {"...", "_", true},
      {"name.", "NAME", true},
  };
  for (const Case& c : cases) {
    DirectoryNames names;
    const dos_names::Mapped mapped = names.map(c.host);
    EXPECT_EQ(mapped.name, c.dos) << c.host;
    EXPECT_EQ(mapped.changed, c.changed) << c.host;
    EXPECT_TRUE(is_valid_name(mapped.name)) << c.host;
  }
}

TEST(DosNames, CollisionsGetTildeNumbersInOrder) {
  DirectoryNames names;
  EXPECT_EQ(names.map("a.txt").name, "A.TXT");
  const dos_names::Mapped second = names.map("A.TXT");
  EXPECT_EQ(second.name, "A~1.TXT");
  EXPECT_TRUE(second.changed);

  std::vector<std::string> got;
  for (int i = 0; i < 11; ++i) got.push_back(names.map("longfilename" + std::to_string(i)).name);
  EXPECT_EQ(got[0], "LONGFILE");
  EXPECT_EQ(got[1], "LONGFI~1");
  EXPECT_EQ(got[9], "LONGFI~9");
  EXPECT_EQ(got[10], "LONGF~10");

  // A claimed name is taken like a mapped one.
  EXPECT_TRUE(names.claim("B.DAT"));
  EXPECT_FALSE(names.claim("b.dat"));
  EXPECT_EQ(names.map("b.dat").name, "B~1.DAT");

  // The same names in the same order map the same way.
  DirectoryNames again;
  again.map("a.txt");
  EXPECT_EQ(again.map("A.TXT").name, "A~1.TXT");
}

TEST(DosNames, CodePage437RoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = dos_names::cp437_to_utf8(all);
  ASSERT_EQ(dos_names::utf8_to_cp437(utf8), all);
  EXPECT_EQ(dos_names::cp437_to_utf8("\x82t\x82"), "\xC3\xA9t\xC3\xA9");
  // Control codes as pictures cannot steer a terminal.
  EXPECT_EQ(dos_names::cp437_to_utf8("\x1B", true), "\xE2\x86\x90");
  EXPECT_EQ(dos_names::utf8_to_cp437("\xE2\x82\xAC"), std::nullopt);  // the euro sign
  EXPECT_EQ(dos_names::utf8_to_cp437("\xFF"), std::nullopt);          // not UTF-8
}
