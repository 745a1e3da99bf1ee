// A fresh temporary directory for one test, removed with everything in it afterwards, and the
// names a directory holds.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// The names directly in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir);
