// Wildcard patterns on Windows, whose C runtime has no matcher: '*' any run of characters (a '/'
// too), '?' any one, '[...]' one of a set ('!' or '^' first: one not in it; a-z ranges), '\' takes
// the next character as it is; with leading_dot, a dot that begins the text only by a dot.
#include <cstddef>

#include "host/tools/patterns.h"

namespace host {
namespace {

// Whether c is in the set that begins at pattern[at] (behind the '['); next is set behind its
// ']'. A '[' with no ']' is no set: false, next at npos.
bool in_set(const std::string& pattern, std::size_t at, char c, std::size_t& next) {
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  bool found = false;
  bool first = true;
  while (at < pattern.size() && (first || pattern[at] != ']')) {
    first = false;
    char low = pattern[at];
    if (low == '\\' && at + 1 < pattern.size()) low = pattern[++at];
    char high = low;
    if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
      high = pattern[at + 2];
      if (high == '\\' && at + 3 < pattern.size()) high = pattern[++at + 2];
      at += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high)) {
      found = true;
    }
    ++at;
  }
  if (at >= pattern.size()) {
    next = std::string::npos;
    return false;
  }
  next = at + 1;
  return found != negated;
}

bool match(const std::string& pattern, std::size_t p, const std::string& text, std::size_t t,
           bool leading_dot) {
  while (p < pattern.size()) {
    const bool dot_guarded = leading_dot && t == 0 && t < text.size() && text[t] == '.';
    const char c = pattern[p];
    if (c == '*') {
      if (dot_guarded) return false;
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      for (std::size_t from = t; from <= text.size(); ++from) {
        if (match(pattern, p, text, from, false)) return true;
      }
      return false;
    }
    if (t == text.size()) return false;
    if (c == '?') {
      if (dot_guarded) return false;
      ++p;
    } else if (c == '[') {
      std::size_t next = 0;
      const bool in = in_set(pattern, p + 1, text[t], next);
      if (next == std::string::npos) {
        if (text[t] != '[') return false;  // no set: a '[' as it is
        ++p;
      } else {
        if (!in || dot_guarded) return false;
        p = next;
      }
    } else {
      const char literal = c == '\\' && p + 1 < pattern.size() ? pattern[++p] : c;
      if (literal != text[t]) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool matches_pattern(const std::string& pattern, const std::string& text, bool leading_dot) {
  return match(pattern, 0, text, 0, leading_dot);
}

}  // namespace host
