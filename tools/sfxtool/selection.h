// Choosing members by name: each pattern is a member's stored path and name or its host path, or
// a shell-style pattern of them (* any characters, separators included; ? one character; [...]
// one of a set, [!...] none of it), compared as DOS compares names (case does not count) with '/'
// and '\' alike, so that 'DOCS\*.TXT' and docs/*.txt choose the same members. As on DOS, *.*
// chooses every member and NAME.* a name without extension too; a directory chooses everything
// below it. No pattern chooses every member.
#pragma once

#include <string>
#include <vector>

#include "inspect/archive_reader.h"

class Selection {
 public:
  // Patterns as given on the command line (UTF-8).
  explicit Selection(const std::vector<std::string>& patterns);

  bool everything() const { return patterns_.empty(); }
  // Whether the member is chosen; the patterns it matches are marked as used.
  bool chooses(const ListedMember& member);
  // The members chosen, in archive order.
  std::vector<const ListedMember*> choose(const std::vector<ListedMember>& members);
  // The patterns that chose no member, as given.
  std::vector<std::string> unmatched() const;

 private:
  struct Pattern {
    std::string given;
    std::string folded;  // code page 437, upper case, '\' for '/'
    std::string host;    // as given, A-Z for a-z, '/' for '\'
    bool used = false;
  };
  std::vector<Pattern> patterns_;
};

// True when text (code page 437, folded) matches pattern (folded).
bool pattern_matches(const std::string& pattern, const std::string& text);

// True when pattern chooses the path text, whose parts are separated by separator: the whole of
// it, or the directory of a leading part; a last part ".*" of the pattern also matches a name
// without extension.
bool pattern_chooses(const std::string& pattern, const std::string& text, char separator);

// Warns of each pattern that chose nothing ("no member matches 'X'"); true when there was one.
bool report_unmatched(const Selection& selection);
