// The sfxtool commands: their options, as the command line fills them, and the routine that runs
// each. A routine returns the exit code, or throws ToolError.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CreateOptions {
  std::string out;
  std::vector<std::string> inputs;  // files and directories
  std::optional<std::string> image;
  std::string host = "linux";   // whose image: linux or dos
  std::string method = "auto";  // auto, 2, 10 or 11
  int level = 2;
  std::optional<std::string> remark;
  std::optional<std::string> remark_file;
  std::optional<std::string> name;
  bool archive_only = false;
  bool strict = false;
  bool quiet = false;
};

struct BindOptions {
  std::optional<std::string> image;
  std::string host = "linux";  // whose image: linux or dos
  std::optional<std::string> name;
  std::string archive;
  std::string out;
  bool strict = false;
};

struct ListOptions {
  std::string file;
  bool json = false;
};

struct TestOptions {
  std::string file;
};

struct ExtractOptions {
  std::string file;
  std::string directory = ".";
  bool paths = false;
  bool overwrite = false;
  bool skip_existing = false;
};

int run_create(const CreateOptions& options);
int run_bind(const BindOptions& options);
int run_list(const ListOptions& options);
int run_test(const TestOptions& options);
int run_extract(const ExtractOptions& options);

// Shared by create and bind: the self name for the deliverable at out, given or derived from
// out's file name (upper case; mapped, and the mapping reported, when that is no valid 8.3 name).
std::string self_name_for(const std::optional<std::string>& given, const std::string& out,
                          bool strict);
