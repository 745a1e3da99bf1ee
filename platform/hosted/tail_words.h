// What the DOS command tail can carry of a word: the one rule both hosts apply to their
// program's arguments before any of them reaches the extractor.
#pragma once

#include <cstddef>

namespace tail_words {

// Characters of the command tail before its closing CR, as DOS gives them to a program.
inline constexpr std::size_t TAIL_LIMIT = 126;

// Appends the word (UTF-8) to tail at length as DOS hands a word on: a space, then its code page
// 437 bytes, each '/' made '\' unless the word is a switch word. Returns nullptr, or the reason
// the tail cannot carry the word exactly: it is empty, it holds a space, a control character or a
// character that code page 437 lacks, or the tail would grow past TAIL_LIMIT (tail has room for
// TAIL_LIMIT bytes; length is then left anywhere up to it).
const char* append(const char* word, bool switch_word, char* tail, std::size_t& length);

}  // namespace tail_words
