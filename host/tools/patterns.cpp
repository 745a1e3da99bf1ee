// Wildcard patterns through the C library's matcher.
#include "host/tools/patterns.h"

#include <fnmatch.h>

namespace host {

bool matches_pattern(const std::string& pattern, const std::string& text, bool leading_dot) {
  return ::fnmatch(pattern.c_str(), text.c_str(), leading_dot ? FNM_PERIOD : 0) == 0;
}

}  // namespace host
