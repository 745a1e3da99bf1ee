// The rules of the program's words on every host: which ask for the usage text, which are
// options, which the DOS command tail carries and how, and the messages of a refusal. A host
// supplies what is its own as a class of static members (Host below): where text goes, its usage
// text, how it reads a word that begins with '/', and how it writes a path. The rules are
// templates over it, so that each host's image has them as direct code.
#pragma once

#include <cstddef>
#include <cstring>

#include "host/text/cp437.h"
#include "platform/hosted/tail_words.h"

namespace command_words {

struct Refusal {
  const char* word = nullptr;  // the argument refused
  const char* reason = nullptr;
};

// What the host is asked to do: extract (the DOS program's run), or list or test the members.
enum class Command { EXTRACT, LIST, TEST };

// What a host supplies:
//   static void put(int stream, const char* text);  text (UTF-8, lines ended by LF) to standard
//                                                    output (1) or standard error (2)
//   static constexpr const char* VERSION;            the program's version
//   static constexpr const char* USAGE;              the usage text behind the synopsis lines
//   static constexpr const char* SEPARATORS;         what ends a directory in the program's name
//   static constexpr const char* NO_SUCH_OPTION;     why a word beginning with '-' that is no
//                                                    option is refused ("there is no such option
//                                                    (a directory of that name is ./-w, say)")
//   static const char* slash_word(const char* word, bool& switch_word);
//                                                    how a word beginning with '/' goes into the
//                                                    tail: the word to carry (itself or another
//                                                    spelling), and whether it is a switch word
//                                                    (otherwise a path, its '/' made '\')

namespace detail {

// The synopsis lines, each behind the program's name.
inline constexpr char SYNOPSIS[] = " [/W] [/P] [/N] [TARGET]\n";
inline constexpr char OPTIONS_SYNOPSIS[] = " --list | --test | --help | --version\n";

inline bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

template <class Host>
const char* base_name(const char* program) {
  if (program == nullptr) return "extractor";
  const char* name = program;
  for (const char* p = program; *p != '\0'; ++p) {
    if (std::strchr(Host::SEPARATORS, *p) != nullptr) name = p + 1;
  }
  return *name != '\0' ? name : program;
}

// The word as text for a message: control characters and bytes that are no UTF-8 as \xNN.
template <class Host>
void put_escaped(int stream, const char* word) {
  const char* end = word + std::strlen(word);
  for (const char* p = word; p < end;) {
    const char* start = p;
    const char32_t c = cp437::take_utf8(p, end);
    const bool malformed =
        c == 0xFFFD && (p - start != 3 || std::memcmp(start, "\xEF\xBF\xBD", 3) != 0);
    if (malformed || c < 0x20 || c == 0x7F) {
      char escape[5] = {'\\', 'x', "0123456789abcdef"[(*start >> 4) & 15],
                        "0123456789abcdef"[*start & 15], '\0'};
      Host::put(stream, escape);
      p = start + 1;
    } else {
      char text[8] = {};
      std::memcpy(text, start, static_cast<std::size_t>(p - start));
      Host::put(stream, text);
    }
  }
}

template <class Host>
void put_usage(int stream, const char* name) {
  Host::put(stream, "Usage: ");
  Host::put(stream, name);
  Host::put(stream, SYNOPSIS);
  Host::put(stream, "       ");
  Host::put(stream, name);
  Host::put(stream, OPTIONS_SYNOPSIS);
}

// The word as the tail carries it, and whether it is a switch word.
template <class Host>
const char* tail_form(const char* word, bool& switch_word) {
  switch_word = false;
  return word[0] == '/' ? Host::slash_word(word, switch_word) : word;
}

}  // namespace detail

// Joins args (the words behind the program's name, UTF-8) into tail (room for
// tail_words::TAIL_LIMIT + 1 bytes: the words behind single spaces, NUL-terminated, without the
// CR), each as tail_words::append carries it: a word beginning with '/' as the host reads it, any
// other as a path. Returns false, with why set, for the first word the tail cannot carry exactly;
// tail is then empty.
template <class Host>
bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length, Refusal& why) {
  length = 0;
  for (int i = 0; i < argc; ++i) {
    bool switch_word;
    const char* carried = detail::tail_form<Host>(args[i], switch_word);
    if (const char* reason = tail_words::append(carried, switch_word, tail, length)) {
      why = {args[i], reason};
      length = 0;
      tail[0] = '\0';
      return false;
    }
  }
  tail[length] = '\0';
  return true;
}

// The last word of args that the command tail carries as a target word (not a switch word); ""
// when there is none.
template <class Host>
const char* last_target_word(int argc, const char* const* args) {
  for (int i = argc - 1; i >= 0; --i) {
    bool switch_word;
    detail::tail_form<Host>(args[i], switch_word);
    if (!switch_word) return args[i];
  }
  return "";
}

// Refuses the word for the reason: one line on standard error, "NAME: refused "WORD": REASON;
// nothing was extracted". Returns 3, the exit code of a command line refused.
template <class Host>
int refuse(const char* program, const char* word, const char* reason) {
  Host::put(2, detail::base_name<Host>(program));
  Host::put(2, ": refused \"");
  detail::put_escaped<Host>(2, word);
  Host::put(2, "\": ");
  Host::put(2, reason);
  Host::put(2, "; nothing was extracted\n");
  return 3;
}

// What a command line asks of the host before the extractor runs. With --help, -h, /? or
// --version among the words: the usage text on standard output and 0. --list or --test as the
// only word sets command and gives -1. For any other word beginning with '-' (or --list or --test
// among other words): a refusal and the usage lines on standard error, and 3; for a command line
// that make_tail refuses: one line on standard error and 3. Otherwise -1: the extractor runs.
// program is the program's name as it was started.
template <class Host>
int answer(int argc, const char* const* args, const char* program, Command& command) {
  using detail::same;
  const char* name = detail::base_name<Host>(program);
  command = Command::EXTRACT;
  for (int i = 0; i < argc; ++i) {
    const char* word = args[i];
    const bool version = same(word, "--version");
    if (version || same(word, "--help") || same(word, "-h") || same(word, "/?")) {
      if (version) {
        Host::put(1, name);
        Host::put(1, " ");
        Host::put(1, Host::VERSION);
        Host::put(1, ", the extractor of a self-extracting archive\n");
      }
      detail::put_usage<Host>(1, name);
      Host::put(1, Host::USAGE);
      return 0;
    }
  }
  for (int i = 0; i < argc; ++i) {
    const char* word = args[i];
    if (word[0] != '-') continue;
    const bool list = same(word, "--list");
    if (list || same(word, "--test")) {
      if (argc == 1) {
        command = list ? Command::LIST : Command::TEST;
        return -1;
      }
      refuse<Host>(program, word, "it is an option that takes no other word");
    } else {
      refuse<Host>(program, word, Host::NO_SUCH_OPTION);
    }
    detail::put_usage<Host>(2, name);
    return 3;
  }
  char tail[tail_words::TAIL_LIMIT + 1];
  std::size_t length = 0;
  Refusal why;
  if (make_tail<Host>(argc, args, tail, length, why)) return -1;
  return refuse<Host>(program, why.word, why.reason);
}

}  // namespace command_words
