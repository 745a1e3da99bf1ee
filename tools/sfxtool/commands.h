// The sfxtool commands: their options, as the command line fills them, and the routine that runs
// each. A routine returns the exit code, or throws ToolError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/tools/process.h"
#include "packer/archive_writer.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"

// Options every command has.
struct CommonOptions {
  bool quiet = false;    // -q: errors only
  bool verbose = false;  // -v: a line more per member
  Verbosity verbosity() const {
    return quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
  }
};

// How create and add take their inputs.
struct InputArguments {
  std::string directory;              // -C DIR
  std::vector<std::string> excludes;  // --exclude PATTERN
  bool dereference = false;           // -h
};

struct CreateOptions : CommonOptions, InputArguments {
  std::string out;                  // "-": standard output
  std::vector<std::string> inputs;  // files and directories
  std::optional<std::string> image;
  std::string host = host::native_host();  // whose image: linux, dos or windows
  std::string method = "auto";             // auto, 2, 10 or 11
  int level = 2;
  std::optional<std::string> remark;
  std::optional<std::string> remark_file;
  std::optional<std::string> name;
  std::optional<std::string> map;  // where to write the name mapping (JSON)
  bool archive_only = false;
  bool strict = false;
  bool force = false;
  bool dry_run = false;
  bool allow_empty = false;
  unsigned jobs = 0;  // 0: the machine's cores
};

struct BindOptions : CommonOptions {
  std::optional<std::string> image;
  std::string host = host::native_host();  // whose image: linux, dos or windows
  std::optional<std::string> name;
  std::string archive;
  std::string out;
  bool strict = false;
  bool force = false;
};

// What add, delete and remark do with the parts of an archive they cannot carry over.
struct RewriteOptions {
  bool drop_unknown = false;  // --drop-unknown: drop them (named) rather than refuse
};

struct AddOptions : CommonOptions, InputArguments, RewriteOptions {
  std::string file;
  std::vector<std::string> inputs;
  std::string method = "auto";
  int level = 2;
  bool strict = false;
  unsigned jobs = 0;
};

struct DeleteOptions : CommonOptions, RewriteOptions {
  std::string file;
  std::vector<std::string> patterns;
};

struct RemarkOptions : CommonOptions, RewriteOptions {
  std::string file;
  std::optional<std::string> text;
  std::optional<std::string> text_file;
  bool remove = false;
};

struct ListOptions : CommonOptions {
  std::string file;
  std::vector<std::string> patterns;
  bool json = false;
  bool names = false;      // -1: one path per line
  bool dos_names = false;  // with -1: the 8.3 paths, not the host paths
};

struct TestOptions : CommonOptions {
  std::string file;
  std::vector<std::string> patterns;
  unsigned jobs = 0;
};

struct ExtractOptions : CommonOptions {
  std::string file;
  std::vector<std::string> patterns;
  std::string directory = ".";
  bool paths = false;  // the default; kept for older command lines
  bool flat = false;
  bool to_stdout = false;
  bool lowercase = false;
  bool dos_names = false;  // the 8.3 names even where the archive keeps host names
  bool overwrite = false;
  bool skip_existing = false;
  unsigned jobs = 0;
};

int run_create(const CreateOptions& options);
int run_bind(const BindOptions& options);
int run_add(const AddOptions& options);
int run_delete(const DeleteOptions& options);
int run_remark(const RemarkOptions& options);
int run_list(const ListOptions& options);
int run_test(const TestOptions& options);
int run_extract(const ExtractOptions& options);

// Shared by create and bind: the self name for the deliverable at out, given or derived from
// out's file name (upper case; mapped, and the mapping reported, when that is no valid 8.3 name).
std::string self_name_for(const std::optional<std::string>& given, const std::string& out,
                          bool strict, Verbosity verbosity);

// The method named on the command line: auto, 2, 10 or 11.
MethodChoice method_choice(const std::string& method);

// The scan's options from the command line's, with the files this command writes.
InputOptions input_options(const InputArguments& arguments, bool strict,
                           std::vector<std::string> outputs);
