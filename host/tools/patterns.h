// Matching names with shell wildcard patterns (* ? [...]), as --exclude takes them.
#pragma once

#include <string>

namespace host {

// Whether text matches pattern; with leading_dot, a dot at text's start is matched only by a dot.
bool matches_pattern(const std::string& pattern, const std::string& text, bool leading_dot);

}  // namespace host
