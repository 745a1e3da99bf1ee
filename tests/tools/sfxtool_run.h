// Running the built sfxtool as a real process (also through a shell pipeline, or as an
// unprivileged user), and small file helpers for its tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"

inline std::string sfxtool_path() { return test_paths::binary_dir() + "/bin/sfxtool"; }

inline ProcessResult sfxtool(const std::vector<std::string>& args, const std::string& cwd = "",
                             const std::string& stdin_bytes = "") {
  std::vector<std::string> argv = {sfxtool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, stdin_bytes, cwd);
}

// A command line for /bin/sh, in which $SFXTOOL names the built sfxtool.
inline ProcessResult shell(const std::string& command, const std::string& cwd = "") {
  return run_process({"/bin/sh", "-c", "SFXTOOL='" + sfxtool_path() + "'; " + command}, "", cwd);
}

// The program that runs a command as the unprivileged user nobody, when this process is root and
// has it; empty otherwise.
inline std::string unprivileged_runner() {
  if (::geteuid() != 0) return "";
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// sfxtool as nobody (through unprivileged_runner, which must be there).
inline ProcessResult sfxtool_as_nobody(const std::vector<std::string>& args,
                                       const std::string& cwd = "") {
  std::vector<std::string> argv = {unprivileged_runner(), "--reuid=65534", "--regid=65534",
                                   "--clear-groups", sfxtool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, "", cwd);
}

// A text file at path, its directories made.
inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file_bytes(path, bytes_of(text));
}

inline std::string text_of(const std::string& path) {
  const Bytes bytes = read_file_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// line, then its number and a line end, times times.
inline std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line + std::to_string(i) + "\n";
  return out;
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
