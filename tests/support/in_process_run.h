// Running the extractor inside a test: the own file (a stand-in image of IMAGE_SIZE bytes, then the
// archive) at the top of a fresh directory, its archive bound in memory as the binder binds it,
// and the DOS services of TestDos (console captured, keys scripted, faults injectable). The one
// way the tests start the extractor's run in this process.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/binding.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_dos.h"

// The image's binding block set for as long as this lives: the archive at archive_offset of the own
// file, self_name its name; unbound again at the end.
class BoundArchive {
 public:
  BoundArchive(std::uint32_t archive_offset, const char* self_name) {
    set_binding(archive_offset, self_name);
  }
  ~BoundArchive() { set_binding(UNBOUND_ARCHIVE_OFFSET, ""); }
  BoundArchive(const BoundArchive&) = delete;
  BoundArchive& operator=(const BoundArchive&) = delete;
};

// A path of this host as a DOS path names it (a leading slash would begin a switch word).
inline std::string dos_path_of(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Where a run puts its files.
struct InProcessPlace {
  const char* own_name = "SELF.EXE";  // the own file's name, and the self name bound
  const char* target = "";            // the target directory below dir ("": dir itself)
  bool add_target = true;             // the target directory is the command line's last word
};

class InProcessRun {
 public:
  static constexpr std::uint32_t IMAGE_SIZE = 512;

  // args: the command line, the target directory added behind it unless place says otherwise.
  explicit InProcessRun(const Bytes& archive, std::vector<std::string> args = {},
                        const InProcessPlace& place = {})
      : own_name_(place.own_name), target_(place.target) {
    own_bytes_ = archive;
    own_bytes_.insert(own_bytes_.begin(), IMAGE_SIZE, 0x00);
    own_bytes_[0] = 'M';
    own_bytes_[1] = 'Z';
    write_file_bytes(self_path(), own_bytes_);
    std::filesystem::create_directories(target_path());
    bound_ = std::make_unique<BoundArchive>(IMAGE_SIZE, own_name_.c_str());
    if (place.add_target) args.push_back(target_dir());
    dos = std::make_unique<TestDos>(std::move(args), self_path());
  }
  ~InProcessRun() { dos.reset(); }

  int run() { return dos->run(); }
  std::string& console() { return dos->console; }

  std::string self_path() const { return dir / own_name_; }
  const Bytes& own_bytes() const { return own_bytes_; }
  std::string target_path() const {
    return target_.empty() ? dir.path() : std::string(dir / target_);
  }
  // The target directory as the command line names it: a DOS path.
  std::string target_dir() const { return dos_path_of(target_path()); }
  // What the console shows for a file of the target directory.
  std::string target(const std::string& name) const { return target_dir() + "\\" + name; }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(target_path()) / name);
  }
  Bytes file(const std::string& name) const {
    return read_file_bytes((std::filesystem::path(target_path()) / name).string());
  }

  TempDir dir;
  std::unique_ptr<TestDos> dos;

 private:
  std::string own_name_;
  std::string target_;
  Bytes own_bytes_;
  std::unique_ptr<BoundArchive> bound_;
};
