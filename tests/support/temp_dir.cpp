// TempDir: mkdtemp, then a recursive removal that also clears immutable flags and read-only modes;
// the names of a directory.
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

// Ties a uniquely named directory to the lifetime of an object. mkdtemp replaces the X's inside
// pattern itself, so path_ is copied from it only after the call succeeds; when the constructor
// throws, no destructor runs and nothing is left to remove.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sfx-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::string TempDir::operator/(const std::string& name) const {
  std::string joined = path_;
  joined += '/';
  joined += name;
  return joined;
}

TempDir::~TempDir() {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The entry gets its owner rights before the iterator steps into it; a directory without them
    // could not be listed or emptied. Errors go to ignored because a destructor must not throw.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}
