// The files `sfxtool create` and `add` pack: the files and directories given, walked in a fixed
// order (directories recursively, entries sorted by name), each file with the stored path and 8.3
// name it gets in the archive and what was changed to make that name. Host names DOS cannot hold
// are mapped (or refused with --strict). What an archive cannot keep (symbolic links, special
// files, empty directories) and what cannot be read is left out and listed, never fatal.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct InputFile {
  std::string host_path;    // where it was found (messages, the map)
  std::string read_path;    // where to read it: host_path, or for a link given as an input its
                            // target
  std::string stored_path;  // DOS directory path in the archive, "" or ending in '\'
  std::string name;         // 8.3 name, code page 437
  std::vector<const char*> changes;  // how the host name became name; empty when only upper case
                                     // or nothing
  bool upper_cased = false;          // lower-case letters were made capitals
  bool replaces = false;             // (add) takes the place of the archive's member of that name
  // What the scan found; the file read must be this one, still a regular file.
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  mode_t mode = 0;
  struct timespec mtime = {};
};

// Something under the inputs that is not packed, and why.
struct LeftOut {
  enum Kind { symbolic_link, empty_directory, special, unreadable } kind;
  std::string host_path;
  std::string why;  // for unreadable: the system's reason
};

// A host directory whose name had to be mapped.
struct MappedDirectory {
  std::string host_path;
  std::string dos_path;  // ending in '\'
  std::vector<const char*> changes;
};

struct InputScan {
  std::vector<InputFile> files;  // in archive order
  std::vector<LeftOut> left_out;
  std::vector<MappedDirectory> directories;
};

// The names an archive already holds, for add: per DOS directory ("" or ending in '\'), the
// member names and the names of the directories below it.
struct ExistingNames {
  std::map<std::string, std::set<std::string>> files;
  std::map<std::string, std::set<std::string>> directories;
};

// Walks inputs, leaving out the file at `output` (the archive being made, when it lies among the
// inputs). With strict a name that would need mapping is refused (ToolError, EXIT_REFUSED). For
// add, existing holds the archive's names: a file whose name needs no mapping replaces the member
// of that name; any other name is mapped around them.
InputScan scan_inputs(const std::vector<std::string>& inputs, bool strict,
                      const std::string& output, const ExistingNames& existing = {});

// How a host name (UTF-8) became the 8.3 name dos_name, beyond upper case: "characters replaced",
// "leading dots dropped", "shortened", "device name", "numbered"; empty when nothing else.
std::vector<const char*> name_changes(const std::string& host_name, const std::string& dos_name);
