// The Windows zip as `make package-windows` makes it: packed from this build's settings into a
// temporary directory, its names listed, the programs byte for byte the built ones, and the manual
// pages plain text with CR LF line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sfxtool_run.h"

namespace fs = std::filesystem;

TEST(WindowsPackage, HoldsTheWindowsProgramsAndTheManualsAsText) {
  if (shell("command -v zip && command -v unzip && command -v groff").exit_code != 0) {
    GTEST_SKIP() << "zip, unzip or groff is not installed: the Windows zip is not packed";
  }
  const std::string build = test_paths::binary_dir();
  if (!fs::exists(build + "/win32/EXTRACT.EXE")) {
    GTEST_SKIP() << "the Windows image is not built here: there is no Windows zip";
  }
  TempDir dir;
  const ProcessResult packed =
      shell("cmake -DCONFIG='" + build + "/WindowsZipConfig.cmake' -DOUT_DIR='" + dir.path() +
            "' -P '" + test_paths::source_dir() + "/cmake/windows_zip.cmake'");
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  // The one file packed: sfx-VERSION-windows.zip, its folder of the same name.
  std::string zip;
  for (const auto& entry : fs::directory_iterator(dir.path())) zip = entry.path().string();
  const std::string stem = fs::path(zip).stem().string();
  ASSERT_TRUE(stem.starts_with("sfx-") && stem.ends_with("-windows")) << zip;
  const std::string folder = stem + "/";

  // Each program that was built, under the name a Windows user runs, and the two manuals.
  std::vector<std::pair<std::string, std::string>> programs = {
      {"EXTRACT.EXE", build + "/win32/EXTRACT.EXE"}};
  if (fs::exists(build + "/win32/i686/EXTRACT.EXE")) {
    programs.emplace_back("i686/EXTRACT.EXE", build + "/win32/i686/EXTRACT.EXE");
  }
  if (fs::exists(build + "/win32/sfxtool.exe")) {
    programs.emplace_back("sfxtool.exe", build + "/win32/sfxtool.exe");
  }
  std::vector<std::string> names = {folder};
  for (const auto& [name, file] : programs) names.push_back(folder + name);
  if (fs::exists(build + "/win32/i686/EXTRACT.EXE")) names.push_back(folder + "i686/");
  names.push_back(folder + "extractor.txt");
  names.push_back(folder + "sfxtool.txt");
  std::sort(names.begin(), names.end());
  std::string listed;
  for (const std::string& name : names) listed += name + "\n";
  EXPECT_EQ(shell("unzip -Z1 '" + zip + "' | LC_ALL=C sort").out, listed);

  for (const auto& [name, file] : programs) {
    EXPECT_EQ(bytes_of(shell("unzip -p '" + zip + "' '" + folder + name + "'").out),
              read_file_bytes(file))
        << name;
  }
  for (const auto& [name, title] :
       {std::pair{"extractor.txt", "EXTRACTOR(1)"}, std::pair{"sfxtool.txt", "SFXTOOL(1)"}}) {
    const std::string text = shell("unzip -p '" + zip + "' '" + folder + name + "'").out;
    EXPECT_EQ(text.rfind(title, 0), 0u) << name;
    EXPECT_NE(text.find("\r\nNAME\r\n"), std::string::npos) << name;
    // Every line ends in CR LF, and nothing of the page's markup or of overstriking is left.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << name << " at " << at;
    }
    EXPECT_EQ(text.find('\b'), std::string::npos) << name;
    EXPECT_EQ(text.find("\x1b["), std::string::npos) << name;
    EXPECT_EQ(text.find("\n.SH"), std::string::npos) << name;
  }
}
