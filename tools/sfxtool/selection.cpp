// Member selection: patterns folded as DOS folds names, matched with backtracking over '*'.
#include "tools/sfxtool/selection.h"

#include "packer/dos_names.h"
#include "tools/sfxtool/common.h"

namespace {

// Patterns and member names both go through this, so matching can compare plain bytes. The length
// does not change.
std::string folded(const std::string& cp437) {
  std::string out = cp437;
  for (char& c : out) {
    c = c == '/' ? '\\' : static_cast<char>(dos_names::to_upper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Whether c is in the set that starts at pattern[at] (just behind '['); at ends behind ']'.
// A set without its ']' is taken as the character '['.
bool in_set(const std::string& pattern, std::size_t& at, unsigned char c, bool& well_formed) {
  // Works on a copy of at, which moves only once the closing ']' is found; otherwise the caller's
  // position still stands behind the '['.
  std::size_t i = at;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  // A ']' in first place belongs to the set: "[]A]" holds ']' and 'A'.
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const auto low = static_cast<unsigned char>(pattern[i]);
    unsigned char high = low;
    // A '-' makes a range only between two characters: "[A-C]" holds A to C, while "[A-]" holds
    // 'A' and '-'. A range that runs backwards holds nothing.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    }
    if (c >= low && c <= high) found = true;
    ++i;
  }
  well_formed = i < pattern.size();
  if (!well_formed) return false;
  at = i + 1;
  return found != negated;
}

}  // namespace

// On a mismatch only the last '*' is retried, taking one character more each time. "*.TXT" against
// "A.B.TXT" first tries the '.' at index 1, fails at 'B', and matches from index 3.
bool pattern_matches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string::npos;  // the last '*' seen, and where its match would end
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
      continue;
    }
    if (p < pattern.size()) {
      const auto c = static_cast<unsigned char>(text[t]);
      if (pattern[p] == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pattern[p] == '[') {
        std::size_t at = p + 1;
        bool well_formed = false;
        const bool in = in_set(pattern, at, c, well_formed);
        if (well_formed) {
          if (in) {
            p = at;
            ++t;
            continue;
          }
        } else if (c == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (static_cast<unsigned char>(pattern[p]) == c) {
        ++p;
        ++t;
        continue;
      }
    }
    // Without an earlier '*' nothing can be tried again, so the first mismatch decides.
    if (star == std::string::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up; what is left of the pattern may only be '*', which also matches nothing
  // at all.
  return p == pattern.size();
}

Selection::Selection(const std::vector<std::string>& patterns) {
  for (const std::string& given : patterns) {
    // A character code page 437 lacks is in no member name; it stays as it is and matches nothing.
    const std::optional<std::string> cp437 = dos_names::utf8_to_cp437(given);
    // Folding comes first so that a leading "./" has become ".\" and the loop below removes it
    // too.
    std::string pattern = folded(cp437.value_or(given));
    while (pattern.rfind(".\\", 0) == 0) pattern.erase(0, 2);
    patterns_.push_back({given, pattern});
  }
}

bool Selection::chooses(const ListedMember& member) {
  if (patterns_.empty()) return true;
  const std::string text = folded(member.stored_path + member.name);
  bool chosen = false;
  for (Pattern& pattern : patterns_) {
    // The loop does not stop at the first match: an overlapping pattern must be marked as used as
    // well, or it would be reported as unmatched.
    if (pattern_matches(pattern.folded, text)) {
      pattern.used = true;
      chosen = true;
    }
  }
  return chosen;
}

// The pointers refer to elements of members, which must outlive the result and not be resized
// meanwhile.
std::vector<const ListedMember*> Selection::choose(const std::vector<ListedMember>& members) {
  std::vector<const ListedMember*> chosen;
  for (const ListedMember& member : members) {
    if (chooses(member)) chosen.push_back(&member);
  }
  return chosen;
}

// Meaningful only after all members have been through chooses(); before that every pattern counts
// as unmatched.
std::vector<std::string> Selection::unmatched() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (!pattern.used) out.push_back(pattern.given);
  }
  return out;
}

bool report_unmatched(const Selection& selection) {
  const std::vector<std::string> unmatched = selection.unmatched();
  for (const std::string& pattern : unmatched) {
    warn("no member matches '" + host_shown(pattern) + "'");
  }
  return !unmatched.empty();
}
