// Running the built sfxtool as a real process, and small file helpers for its tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"

inline std::string sfxtool_path() { return test_paths::binary_dir() + "/bin/sfxtool"; }

inline ProcessResult sfxtool(const std::vector<std::string>& args, const std::string& cwd = "",
                             const std::string& stdin_bytes = "") {
  std::vector<std::string> argv = {sfxtool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, stdin_bytes, cwd);
}

// How many times needle occurs in text.
inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}
