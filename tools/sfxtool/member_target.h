// Where `sfxtool extract` writes a member below its directory, or why it refuses to: the host path
// of the member's host record (its parts as they are), or else the member's stored path and 8.3
// name composed as the extractor composes them (code page 437 to UTF-8, lower case with -L);
// without the folders with --flat. Names and
// paths come from the archive and may be hostile: anything that could reach outside the directory
// is refused. `test` asks the same of each member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/archive_reader.h"

struct TargetChoice {
  bool flat = false;       // no folders
  bool lowercase = false;  // 8.3 names in lower case
  bool dos_names = false;  // the 8.3 names even where there is a host path
};

// A directory on a member's way below the extraction directory.
struct TargetDirectory {
  std::string name;  // a host name
  // Made when missing: a part the stored path ends by a backslash, as the extractor makes
  // directories (a slash separates too, but the directory before it must be there already).
  bool made = true;
};

struct Target {
  std::vector<TargetDirectory> directories;  // entered one by one
  std::string file_name;
  std::string shown_path;             // directories and file name joined by '/', for messages
  std::optional<std::uint16_t> mode;  // the host record's permission bits
  std::string refused;                // non-empty: the member is refused, for this reason
};

Target target_of(const ListedMember& member, const TargetChoice& choice);
