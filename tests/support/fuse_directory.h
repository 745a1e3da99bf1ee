// A directory of a FUSE file system for tests that want one: a bindfs of a directory of the
// test's, which has no unnamed temporary files and no exclusive rename, so that the disk writer
// names its files there and puts them in place by link and unlink. Unavailable without root or
// bindfs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FuseDirectory {
 public:
  // The mount at where/fuse, of where/source.
  explicit FuseDirectory(const std::string& where) : source_(where + "/source"), mount_(where) {
    mount_ += "/fuse";
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/bindfs")) return;
    std::filesystem::create_directory(source_);
    std::filesystem::create_directory(mount_);
    mounted_ =
        std::system(("/usr/bin/bindfs " + source_ + " " + mount_ + " 2>/dev/null").c_str()) == 0;
  }
  ~FuseDirectory() {
    if (mounted_) std::system(("umount " + mount_ + " 2>/dev/null").c_str());
  }
  FuseDirectory(const FuseDirectory&) = delete;
  FuseDirectory& operator=(const FuseDirectory&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return mount_; }

 private:
  std::string source_;
  std::string mount_;
  bool mounted_ = false;
};
