// Running Windows programs under Wine for the tests: a fresh Wine prefix of their own in the build
// tree, Wine's debug output off, and one Wine server kept for the whole run (each program then
// starts in some tens of milliseconds) and stopped at its end.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

class Wine {
 public:
  // The Wine of this machine, with a new prefix at prefix_dir (anything there is removed first).
  // available() is false, and reason() says why, when Wine is not installed or the prefix cannot
  // be made.
  explicit Wine(const std::string& prefix_dir);
  ~Wine();  // stops the server
  Wine(const Wine&) = delete;
  Wine& operator=(const Wine&) = delete;

  bool available() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  // Whether Wine's 32-bit part is here too, which runs 32-bit programs in the same prefix.
  bool runs_32_bit() const;

  // Runs the Windows program at the host path exe with the words args in the directory cwd,
  // standard input reading stdin_bytes; environment holds NAME=VALUE entries added for this run
  // (TZ=...).
  ProcessResult run(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& stdin_bytes, const std::string& cwd,
                    const std::vector<std::string>& environment = {}) const;

  // Makes the host directory dir the root of drive `letter` (a lower-case letter) for the programs
  // started after, or takes that drive away again (dir empty).
  void map_drive(char letter, const std::string& dir) const;

  // The command line that runs exe with args in this prefix, for a process the test drives itself.
  std::vector<std::string> command(const std::vector<std::string>& environment,
                                   const std::string& exe,
                                   const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> command(const std::vector<std::string>& environment) const;

  std::string loader_;  // wine64, or wine
  std::string server_;
  std::string prefix_;
  std::string reason_;
};

// The one Wine of a test program, its prefix in the build tree (build/win32/wine-prefix), made
// when first asked for and its server stopped when the program ends.
const Wine& shared_wine();
