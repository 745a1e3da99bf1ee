// Running the extractor inside a test: an own file made of a stand-in image and an archive, bound
// in memory, with the DOS services of TestDos (console captured, keys scripted, faults injectable).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/binding.h"
#include "tests/driver/console_lines.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_dos.h"

class InProcessRun {
 public:
  // The own file is IMAGE_SIZE stand-in bytes followed by archive; args are the command line
  // (the target directory is the temporary directory unless args name one).
  explicit InProcessRun(const Bytes& archive, std::vector<std::string> args = {},
                        bool add_target = true) {
    Bytes own(archive);
    own.insert(own.begin(), IMAGE_SIZE, 0x00);
    own[0] = 'M';
    own[1] = 'Z';
    write_file_bytes(self_path(), own);
    set_binding(IMAGE_SIZE, "SELF.EXE");
    if (add_target) args.push_back(target_dir());
    dos = std::make_unique<TestDos>(std::move(args), self_path());
  }
  ~InProcessRun() { set_binding(UNBOUND_ARCHIVE_OFFSET, ""); }

  int run() { return dos->run(); }
  std::string& console() { return dos->console; }

  std::string self_path() const { return dir / "SELF.EXE"; }
  // The temporary directory as a DOS path (a leading slash would begin a switch word).
  std::string target_dir() const {
    std::string dos_path = dir.path();
    for (char& c : dos_path) c = c == '/' ? '\\' : c;
    return dos_path;
  }
  // What the console shows for a file of the target directory.
  std::string target(const std::string& name) const { return target_dir() + "\\" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
  Bytes file(const std::string& name) const { return read_file_bytes(dir / name); }

  static constexpr std::uint32_t IMAGE_SIZE = 512;
  TempDir dir;
  std::unique_ptr<TestDos> dos;
};
