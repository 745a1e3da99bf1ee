// Running the extractor on hostile archives and under injected faults, in this process: the own
// file (a stand-in image and the archive) at the top of a fresh directory, the target directory
// two levels below it, so that anything that escapes the target still lands where a test sees it.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/binding.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_dos.h"

namespace hostile {

namespace fs = std::filesystem;

// The files below a directory: path relative to it (with '/') -> contents. Directories are listed
// with an empty entry and a trailing '/'.
using Tree = std::map<std::string, Bytes>;

inline Tree tree_of(const fs::path& dir) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      tree[name + "/"] = {};
    } else {
      tree[name] = read_file_bytes(entry.path().string());
    }
  }
  return tree;
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class HostileRun {
 public:
  static constexpr std::uint32_t IMAGE_SIZE = 512;

  // args: the switches; the target directory is added behind them.
  explicit HostileRun(const Bytes& archive, std::vector<std::string> args = {}) {
    Bytes own(archive);
    own.insert(own.begin(), IMAGE_SIZE, 0x00);
    own[0] = 'M';
    own[1] = 'Z';
    write_file_bytes(own_path(), own);
    own_bytes_ = own;
    fs::create_directories(target_path());
    set_binding(IMAGE_SIZE, "OWN.EXE");
    args.push_back(target_word());
    dos = std::make_unique<TestDos>(std::move(args), own_path());
  }
  ~HostileRun() {
    dos.reset();
    set_binding(UNBOUND_ARCHIVE_OFFSET, "");
  }

  int run() { return dos->run(); }
  std::string& console() { return dos->console; }

  std::string own_path() const { return root / "OWN.EXE"; }
  std::string target_path() const { return root / "A/B/T"; }
  // The target directory as the command line names it: a DOS path.
  std::string target_word() const {
    std::string word = target_path();
    std::replace(word.begin(), word.end(), '/', '\\');
    return word;
  }
  // What the console shows for a file of the target directory.
  std::string shown(const std::string& name) const { return target_word() + "\\" + name; }

  // The files and directories of the target directory.
  Tree target() const { return tree_of(target_path()); }
  // Everything in the fresh directory that is neither the own file, unchanged, nor the target
  // directory and what lies in it, nor the two directories above it.
  std::vector<std::string> outside_target() const {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : tree_of(root.path())) {
      if (name == "A/" || name == "A/B/" || name.starts_with("A/B/T/")) continue;
      if (name == "OWN.EXE" && bytes == own_bytes_) continue;
      found.push_back(name);
    }
    return found;
  }
  std::time_t mtime(const std::string& name) const {
    struct stat st {};
    ::stat((fs::path(target_path()) / name).c_str(), &st);
    return st.st_mtime;
  }

  TempDir root;
  std::unique_ptr<TestDos> dos;

 private:
  Bytes own_bytes_;
};

}  // namespace hostile
