// From argv to the DOS command tail on Linux: how this host reads a word beginning with '/', and
// its usage text; the rules themselves are platform/hosted/command_words.h.
#include "platform/linux/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace command_line {
namespace {

// The usage text behind the synopsis lines.
constexpr char USAGE[] =
    "Extracts the archive inside this program into the directory TARGET (the current one when\n"
    "none is given; missing directories are made): a Linux program that behaves as the DOS one,\n"
    "with its console in code page 437 and CR LF, a question answered by one key (the end of\n"
    "input, Ctrl-D, answers no).\n"
    "  /W  replace existing files without asking\n"
    "  /P  put each file under the directory path stored with it\n"
    "  /N  show the archive's remark without asking \"Continue?\"\n"
    "  --list  list the files;  --test  decode and check them, writing nothing\n"
    "A word beginning with / is a switch word (its first letter counts, in either case) unless it\n"
    "is an existing directory or holds a further / (/tmp/new; /W/P is a switch word, and / or //\n"
    "is never the root directory; a relative target that reaches it is refused). A word\n"
    "beginning with - is an option: ./-w names a directory.\n"
    "Exit codes: 0 success, 1 a file failed its CRC check, 2 not enough memory, 3 a command line\n"
    "refused, 4 files not written (refused, not created, not put in place, of a method not\n"
    "handled, lost to damage, or asked about when input ended), 7 a disk error.\n";

bool is_directory(const char* host_path, struct stat& st) {
  return ::stat(host_path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a word beginning with '/' names the root directory: lexically (//, /., /tmp/..) or, for
// a directory that exists, as the same directory (a link to it).
bool names_root(const char* word, bool exists, const struct stat& st) {
  int depth = 0;
  for (const char* p = word; *p != '\0';) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '/') ++end;
    const auto length = end - p;
    if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (depth > 0) --depth;
    } else if (length != 0 && !(length == 1 && p[0] == '.')) {
      ++depth;
    }
    p = end;
  }
  struct stat root;
  return depth == 0 || (exists && ::stat("/", &root) == 0 && root.st_dev == st.st_dev &&
                        root.st_ino == st.st_ino);
}

// Whether a target word not beginning with '/' (../.., a link to /) is the root directory.
bool reaches_root(const char* word) {
  struct stat st;
  struct stat root;
  return is_directory(word, st) && ::stat("/", &root) == 0 && root.st_dev == st.st_dev &&
         root.st_ino == st.st_ino;
}

// Whether the word is a group of one-letter switch words written together (/W/P, /p/n/): every
// part between its slashes holds one character at most.
bool is_switch_group(const char* word) {
  for (const char* p = word; *p != '\0'; ++p) {
    if (p[0] != '/' && p[1] != '/' && p[1] != '\0') return false;
  }
  return true;
}

// How a word beginning with '/' goes into the tail.
enum class SlashWord { SWITCH, ROOT, HOST_PATH };

// A host path when it names an existing directory, or holds a further '/' and is no group of
// switches (/work2/out, /w/tmp); the root directory in any spelling is read as a lone '/' is;
// anything else is a switch word, as on DOS.
SlashWord slash_word(const char* word) {
  struct stat st;
  const bool exists = is_directory(word, st);
  if (names_root(word, exists, st)) return SlashWord::ROOT;
  if (exists) return SlashWord::HOST_PATH;
  if (std::strchr(word + 1, '/') != nullptr && !is_switch_group(word)) return SlashWord::HOST_PATH;
  return SlashWord::SWITCH;
}

// How this host reads a word beginning with '/': the root directory in any spelling as a lone '/',
// a switch word; a host path (slash_word); otherwise a switch word.
const char* tail_form(const char* word, bool& switch_word) {
  const SlashWord kind = slash_word(word);
  switch_word = kind != SlashWord::HOST_PATH;
  return kind == SlashWord::ROOT ? "/" : word;
}

struct Linux {
  static void put(int stream, const char* text) {
    const int fd = stream == 1 ? STDOUT_FILENO : STDERR_FILENO;
    for (std::size_t left = std::strlen(text); left != 0;) {
      const ssize_t n = ::write(fd, text, left);
      if (n <= 0) return;
      text += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  static constexpr const char* VERSION = SFX_VERSION;
  static constexpr const char* USAGE = command_line::USAGE;
  static constexpr const char* SEPARATORS = "/";
  static constexpr const char* NO_SUCH_OPTION =
      "there is no such option (a directory of that name is ./-w, say)";
  static const char* slash_word(const char* word, bool& switch_word) {
    return tail_form(word, switch_word);
  }
};

}  // namespace

bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length, Refusal& why) {
  return command_words::make_tail<Linux>(argc, args, tail, length, why);
}

const char* last_target_word(int argc, const char* const* args) {
  return command_words::last_target_word<Linux>(argc, args);
}

int refuse(const char* program, const char* word, const char* reason) {
  return command_words::refuse<Linux>(program, word, reason);
}

int answer(int argc, const char* const* args, const char* program, Command& command) {
  const int answered = command_words::answer<Linux>(argc, args, program, command);
  if (answered >= 0 || command != Command::EXTRACT) return answered;
  // The root directory is never a target: a word beginning with '/' that names it is a switch
  // word (slash_word), and a relative word that reaches it is refused, as is the current
  // directory, the target when no word names one, when it is the root.
  const char* target = last_target_word(argc, args);
  if (target[0] == '\0') target = ".";
  if (target[0] != '/' && reaches_root(target)) {
    return refuse(program, target, "it is the root directory, which is never a target");
  }
  return -1;
}

}  // namespace command_line
