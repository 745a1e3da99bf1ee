// Member selection: patterns folded as DOS folds names, matched with backtracking over '*'.
#include "tools/sfxtool/selection.h"

#include "packer/dos_names.h"
#include "tools/sfxtool/common.h"

namespace {

// Applied to patterns and to member paths alike, so that matching can compare byte for byte. The
// cast to unsigned char keeps code page bytes from 0x80 up from arriving as negative values.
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
  // Works on a copy of at: a set without its ']' leaves the caller's position unchanged.
  std::size_t i = at;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  // A ']' in first place is a character of the set, not its end: "[]A]" holds ']' and 'A'.
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const auto low = static_cast<unsigned char>(pattern[i]);
    unsigned char high = low;
    // A '-' just before the closing ']' stands for itself: "[A-]" holds 'A' and '-'. A range with
    // its ends reversed, as in "[Z-A]", holds nothing.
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

// Changes only ASCII letters, so the bytes of multi-byte UTF-8 characters stay intact.
std::string folded_host(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    c = c == '\\' ? '/' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// The pattern on a whole path or directory: as it stands, or (DOS) NAME.* on a name without dot.
bool matches_as_dos(const std::string& pattern, const std::string& text, char separator) {
  if (pattern_matches(pattern, text)) return true;
  if (pattern.size() < 2 || pattern.compare(pattern.size() - 2, 2, ".*") != 0) return false;
  // Only the last part is searched for a dot: "A.B\README.*" still matches "A.B\README", as the
  // dot of the directory does not count.
  const std::size_t last = text.rfind(separator);
  const std::size_t name = last == std::string::npos ? 0 : last + 1;
  return text.find('.', name) == std::string::npos &&
         pattern_matches(pattern.substr(0, pattern.size() - 2), text);
}

}  // namespace

// Tries the whole path, then each leading directory: "DOCS" fails on "DOCS\SUB\A.TXT" but matches
// its part "DOCS", which chooses the file.
bool pattern_chooses(const std::string& pattern, const std::string& text, char separator) {
  std::string p = pattern;
  while (p.size() > 1 && p.back() == separator) p.pop_back();
  if (matches_as_dos(p, text, separator)) return true;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, at + 1)) {
    if (matches_as_dos(p, text.substr(0, at), separator)) return true;
  }
  return false;
}

// Lets a '*' match nothing at first and one character more after each failure. Going back to the
// last '*' is enough, since a longer match for an earlier one gains nothing. "*AB" on "AAB" fails
// at the second 'A', resumes with the '*' covering one character, and then matches.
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
        // Without a closing ']' the '[' is compared as a plain character, and the pattern goes on
        // just behind it.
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
    // Reached on a mismatch, and also when the pattern is used up with text left over. star_text
    // grows each time, so the loop ends.
    if (star == std::string::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Selection::Selection(const std::vector<std::string>& patterns) {
  for (const std::string& given : patterns) {
    // A character code page 437 lacks is in no member name; it stays as it is and matches nothing.
    const std::optional<std::string> cp437 = dos_names::utf8_to_cp437(given);
    // Folding comes before the prefix is cut, so "./" and ".\" are both removed.
    std::string pattern = folded(cp437.value_or(given));
    while (pattern.rfind(".\\", 0) == 0) pattern.erase(0, 2);
    std::string host = folded_host(given);
    while (host.rfind("./", 0) == 0) host.erase(0, 2);
    patterns_.push_back({given, pattern, host});
  }
}

bool Selection::chooses(const ListedMember& member) {
  if (patterns_.empty()) return true;
  const std::string text = folded(composed_path(member.stored_path, member.name));
  const std::string host = member.host ? folded_host(member.host->path) : std::string();
  bool chosen = false;
  // Does not stop at the first match: every pattern that fits must be marked as used, or
  // unmatched() would report it wrongly.
  for (Pattern& pattern : patterns_) {
    if (pattern_chooses(pattern.folded, text, '\\') ||
        (member.host && pattern_chooses(pattern.host, host, '/'))) {
      pattern.used = true;
      chosen = true;
    }
  }
  return chosen;
}

// The pointers refer into members, which must outlive the result and not be reallocated meanwhile.
std::vector<const ListedMember*> Selection::choose(const std::vector<ListedMember>& members) {
  std::vector<const ListedMember*> chosen;
  for (const ListedMember& member : members) {
    if (chooses(member)) chosen.push_back(&member);
  }
  return chosen;
}

// Meaningful only once chooses() has been called for all members; before that, every pattern
// counts as unmatched.
std::vector<std::string> Selection::unmatched() const {
  std::vector<std::string> out;
  for (const Pattern& pattern : patterns_) {
    if (!pattern.used) out.push_back(pattern.given);
  }
  return out;
}

// run_delete calls this before it rewrites, so one mistyped pattern leaves the archive as it was.
bool report_unmatched(const Selection& selection) {
  const std::vector<std::string> unmatched = selection.unmatched();
  for (const std::string& pattern : unmatched) {
    warn("no member matches '" + host_shown(pattern) + "'");
  }
  return !unmatched.empty();
}
