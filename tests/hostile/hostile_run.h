// Running the extractor on hostile archives and under injected faults, in this process: the own
// file (a stand-in image and the archive) at the top of a fresh directory, the target directory
// two levels below it, so that anything that escapes the target still lands where a test sees it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_plan.h"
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

// The own file OWN.EXE at the top of root, the target directory root/A/B/T.
class HostileRun : public InProcessRun {
 public:
  // args: the switches; the target directory is added behind them.
  explicit HostileRun(const Bytes& archive, std::vector<std::string> args = {})
      : InProcessRun(archive, std::move(args), {.own_name = "OWN.EXE", .target = "A/B/T"}) {}

  std::string own_path() const { return self_path(); }
  std::string target_word() const { return target_dir(); }
  std::string shown(const std::string& name) const { return InProcessRun::target(name); }

  // The files and directories of the target directory.
  Tree target() const { return tree_of(target_path()); }
  // Everything in the fresh directory that is neither the own file, unchanged, nor the target
  // directory and what lies in it, nor the two directories above it.
  std::vector<std::string> outside_target() const {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : tree_of(root.path())) {
      if (name == "A/" || name == "A/B/" || name.starts_with("A/B/T/")) continue;
      if (name == "OWN.EXE" && bytes == own_bytes()) continue;
      found.push_back(name);
    }
    return found;
  }
  std::time_t mtime(const std::string& name) const {
    struct stat st {};
    ::stat((fs::path(target_path()) / name).c_str(), &st);
    return st.st_mtime;
  }

  TempDir& root = dir;
};

}  // namespace hostile
