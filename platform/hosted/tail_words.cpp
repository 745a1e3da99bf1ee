// A word of the program's arguments as the DOS command tail carries it, or why it cannot.
#include "platform/hosted/tail_words.h"

#include <cstring>

#include "host/text/cp437.h"

namespace tail_words {

// Bytes go into tail as they are checked, so a refusal can leave part of the word behind;
// make_tail then empties the tail.
const char* append(const char* word, bool switch_word, char* tail, std::size_t& length) {
  constexpr const char* TOO_LONG =
      "the command line is longer than the 126 characters of a DOS command tail";
  if (*word == '\0') return "it is empty, and the command tail cannot carry an empty word";
  if (length + 1 > TAIL_LIMIT) return TOO_LONG;
  tail[length++] = ' ';
  const char* end = word + std::strlen(word);
  for (const char* p = word; p < end;) {
    // take_utf8 moves p past the character it reads, so the loop has no step of its own.
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    if (byte < 0) return "it holds a character that code page 437 lacks";
    if (byte == ' ') return "it holds a space, which would split it into two words";
    if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
    // The limit counts converted bytes, not UTF-8 ones; at length 126 the next is refused, which
    // keeps the last place in make_tail's buffer for its NUL.
    if (length + 1 > TAIL_LIMIT) return TOO_LONG;
    tail[length++] = static_cast<char>(byte == '/' && !switch_word ? '\\' : byte);
  }
  return nullptr;
}

}  // namespace tail_words
