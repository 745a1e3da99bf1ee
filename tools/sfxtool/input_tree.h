// The files `sfxtool create` and `add` pack: the files and directories given, taken as tar takes
// them and walked in a fixed order (directories recursively, entries sorted by name). Each file
// keeps the path it was given under (relative; a leading '/' and leading '../' parts taken off,
// with a note; "DIR/." stands for DIR's contents) as its host path, and gets the stored path and
// 8.3 name of its member, with what was changed to make that name. Host names DOS cannot hold are
// mapped (or refused with --strict). What an archive cannot keep (symbolic links, unless followed,
// special files, empty directories), what is excluded and what cannot be read is left out and
// listed, never fatal. The files being written (the archive, the map) are never packed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/tools/file_access.h"

struct InputFile {
  std::string host_path;     // as given (below -C DIR), for messages: "../tree/docs/a.txt"
  std::string read_path;     // where to read it: -C DIR and host_path, or for a link followed its
                             // target
  std::string archive_path;  // the host path the archive keeps: "tree/docs/a.txt"
  std::string stored_path;   // DOS directory path in the archive, "" or ending in '\'
  std::string name;          // 8.3 name, code page 437
  std::vector<const char*> changes;  // how the host name became name; empty when only upper case
                                     // or nothing
  bool upper_cased = false;          // lower-case letters were made capitals
  bool replaces = false;             // (add) takes the place of the archive's member of that name
  // What the scan found; the file read must be this one, still a regular file.
  host::FileId id;
  std::uint64_t size = 0;
  mode_t mode = 0;
  host::FileStamp mtime = {};
};

// Something under the inputs that is not packed, and why.
struct LeftOut {
  enum Kind { symbolic_link, empty_directory, special, unreadable, excluded, output, loop } kind;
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

// How the inputs are taken.
struct InputOptions {
  std::string directory;              // -C: the inputs are found below it ("": here)
  std::vector<std::string> excludes;  // --exclude: shell patterns
  bool dereference = false;           // -h: symbolic links are followed (loops left out)
  bool strict = false;                // names that would need mapping are refused
  // The files written by this run, by path ("-": standard output): an input that is one of them
  // is refused, and one met inside a directory is left out.
  std::vector<std::string> outputs;
};

// The names an archive already holds, for add: per DOS directory ("" or ending in '\'), the
// member names and the names of the directories below it; and per host path kept in a host
// record, the member's stored path and name, and per host directory, its DOS path.
struct ExistingNames {
  std::map<std::string, std::set<std::string>> files;
  std::map<std::string, std::set<std::string>> directories;
  std::map<std::string, std::pair<std::string, std::string>> host_files;
  std::map<std::string, std::string> host_directories;
};

// Walks the inputs. With strict a name that would need mapping is refused (ToolError,
// EXIT_REFUSED), and so is an input that is an output (EXIT_USAGE). For add, existing holds the
// archive's names: a file of a host path the archive keeps replaces that member, as does a file
// whose name needs no mapping and equals a member's; any other name is mapped around them.
// Notes about names taken off are warned of unless quiet.
InputScan scan_inputs(const std::vector<std::string>& inputs, const InputOptions& options,
                      bool quiet, const ExistingNames& existing = {});

// How a host name (UTF-8) became the 8.3 name dos_name, beyond upper case: "characters replaced",
// "leading dots dropped", "shortened", "device name", "numbered"; empty when nothing else.
std::vector<const char*> name_changes(const std::string& host_name, const std::string& dos_name);

// The host path an argument is kept under (tar's rule): "." and empty parts dropped, a leading
// '/' and everything up to the last ".." part taken off (taken tells what, "" when nothing); an
// argument ending in "/." (or ".") stands for the directory's contents: its path is "".
std::string archive_path_of(const std::string& argument, std::string& taken);
