// The files `sfxtool create` packs: the files and directories given, walked in a fixed order
// (directories recursively, entries sorted by name), each file with the stored path and 8.3 name
// it gets in the archive. Host names DOS cannot hold are mapped, and each mapping reported, or
// refused with --strict.
#pragma once

#include <string>
#include <vector>

struct InputFile {
  std::string host_path;    // where to read it
  std::string stored_path;  // DOS directory path in the archive, "" or ending in '\'
  std::string name;         // 8.3 name, code page 437
};

// The files under inputs, in archive order, leaving out the file at `output` (the archive being
// made, when it lies among the inputs). ToolError for an input that cannot be read, and with
// strict for a name that is not a valid 8.3 name.
std::vector<InputFile> collect_inputs(const std::vector<std::string>& inputs, bool strict,
                                      const std::string& output);
