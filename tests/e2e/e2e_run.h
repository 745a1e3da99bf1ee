// End-to-end runs: the built extractor bound to a test archive, started as a real process in a
// fresh temporary directory, its exact standard output, files and exit code examined.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/driver/console_lines.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/local_time.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

class Deliverable {
 public:
  std::string exe() const { return dir / "TEST.EXE"; }
  // Binds archive, then runs the deliverable in the temporary directory with args and keys.
  ProcessResult run(const Bytes& archive, const std::vector<std::string>& args = {},
                    const std::string& keys = "") {
    write_deliverable(exe(), archive, "TEST.EXE");
    return start(args, keys);
  }
  // Runs the deliverable as it stands, through a command prefix (such as a change of user).
  ProcessResult start(const std::vector<std::string>& args = {}, const std::string& keys = "",
                      const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(exe());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, keys, dir.path());
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
  Bytes file(const std::string& name) const { return read_file_bytes(dir / name); }
  // The names in the directory besides the deliverable, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
      if (name != "TEST.EXE") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::time_t mtime(const std::string& name) const {
    struct stat st {};
    ::stat((dir / name).c_str(), &st);
    return st.st_mtime;
  }

  TempDir dir;
};
