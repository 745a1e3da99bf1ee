// From argv to the DOS command tail, and the host's answers to --help and to words it refuses.
#include "platform/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp437.h"

namespace command_line {
namespace {

// The synopsis, then the rest of the usage text, each behind the program's name where a line
// begins with it.
constexpr char SYNOPSIS[] = " [/W] [/P] [/N] [TARGET]\n";
constexpr char OPTIONS_SYNOPSIS[] = " --list | --test | --help | --version\n";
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
    "is never the root directory). A word beginning with - is an option: ./-w names a directory.\n"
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

// Appends word to tail as code page 437 bytes; the reason when it cannot be carried exactly.
const char* append_word(const char* word, char* tail, std::size_t& length) {
  if (*word == '\0') return "it is empty, and the command tail cannot carry an empty word";
  const SlashWord kind = word[0] == '/' ? slash_word(word) : SlashWord::HOST_PATH;
  if (kind == SlashWord::ROOT) word = "/";
  const bool switch_word = kind != SlashWord::HOST_PATH;
  if (length + 1 > TAIL_LIMIT)
    return "the command line is longer than the 126 characters of a DOS command tail";
  tail[length++] = ' ';
  const char* end = word + std::strlen(word);
  for (const char* p = word; p < end;) {
    const char32_t c = cp437::take_utf8(p, end);
    const int byte = cp437::from_unicode(c);
    if (byte < 0) return "it holds a character that code page 437 lacks";
    if (byte == ' ') return "it holds a space, which would split it into two words";
    if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
    if (length + 1 > TAIL_LIMIT) {
      return "the command line is longer than the 126 characters of a DOS command tail";
    }
    tail[length++] = static_cast<char>(byte == '/' && !switch_word ? '\\' : byte);
  }
  return nullptr;
}

void put(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left != 0;) {
    // write may take only part of the text, so the loop goes on with the rest; an error drops what
    // remains.
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The word as text for a message: control characters and bytes that are no UTF-8 as \xNN.
void put_escaped(int fd, const char* word) {
  const char* end = word + std::strlen(word);
  for (const char* p = word; p < end;) {
    const char* start = p;
    const char32_t c = cp437::take_utf8(p, end);
    // take_utf8 also returns U+FFFD for a genuine one in the text, which is told apart by its own
    // three bytes EF BF BD.
    const bool malformed =
        c == 0xFFFD && (p - start != 3 || std::memcmp(start, "\xEF\xBF\xBD", 3) != 0);
    if (malformed || c < 0x20 || c == 0x7F) {
      // The mask of 15 is needed after the shift too, since a signed char would carry its sign
      // into the index. Byte 0xC3 becomes \xc3.
      char escape[5] = {'\\', 'x', "0123456789abcdef"[(*start >> 4) & 15],
                        "0123456789abcdef"[*start & 15], '\0'};
      put(fd, escape);
      p = start + 1;
    } else {
      // Zero-filled, so the copied character is already NUL-terminated for put.
      char text[8] = {};
      std::memcpy(text, start, static_cast<std::size_t>(p - start));
      put(fd, text);
    }
  }
}

const char* base_name(const char* program) {
  const char* slash = program != nullptr ? std::strrchr(program, '/') : nullptr;
  return slash != nullptr ? slash + 1 : program != nullptr ? program : "extractor";
}

}  // namespace

bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length, Refusal& why) {
  length = 0;
  for (int i = 0; i < argc; ++i) {
    if (const char* reason = append_word(args[i], tail, length)) {
      why = {args[i], reason};
      // Words before the refused one may already be in the tail; clearing it leaves the caller no
      // partial command line.
      length = 0;
      tail[0] = '\0';
      return false;
    }
  }
  tail[length] = '\0';
  return true;
}

const char* last_target_word(int argc, const char* const* args) {
  for (int i = argc - 1; i >= 0; --i) {
    if (args[i][0] != '/' || slash_word(args[i]) == SlashWord::HOST_PATH) return args[i];
  }
  return "";
}

void put_usage(int fd, const char* name) {
  put(fd, "Usage: ");
  put(fd, name);
  put(fd, SYNOPSIS);
  put(fd, "       ");
  put(fd, name);
  put(fd, OPTIONS_SYNOPSIS);
}

int refuse(const char* program, const char* word, const char* reason) {
  const char* name = base_name(program);
  put(STDERR_FILENO, name);
  put(STDERR_FILENO, ": refused \"");
  put_escaped(STDERR_FILENO, word);
  put(STDERR_FILENO, "\": ");
  put(STDERR_FILENO, reason);
  put(STDERR_FILENO, "; nothing was extracted\n");
  return 3;
}

int answer(int argc, const char* const* args, const char* program, Command& command) {
  const char* name = base_name(program);
  command = Command::EXTRACT;
  for (int i = 0; i < argc; ++i) {
    const char* word = args[i];
    const bool help = std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
                      std::strcmp(word, "/?") == 0;
    const bool version = std::strcmp(word, "--version") == 0;
    if (help || version) {
      if (version) {
        put(STDOUT_FILENO, name);
        put(STDOUT_FILENO, " " SFX_VERSION ", the extractor of a self-extracting archive\n");
      }
      put_usage(STDOUT_FILENO, name);
      put(STDOUT_FILENO, USAGE);
      return 0;
    }
  }
  for (int i = 0; i < argc; ++i) {
    const char* word = args[i];
    if (word[0] != '-') continue;
    const bool list = std::strcmp(word, "--list") == 0;
    if (list || std::strcmp(word, "--test") == 0) {
      if (argc == 1) {
        command = list ? Command::LIST : Command::TEST;
        return -1;
      }
      refuse(program, word, "it is an option that takes no other word");
    } else {
      refuse(program, word, "there is no such option (a directory of that name is ./-w, say)");
    }
    put_usage(STDERR_FILENO, name);
    return 3;
  }
  char tail[TAIL_LIMIT + 1];
  std::size_t length = 0;
  Refusal why;
  if (make_tail(argc, args, tail, length, why)) return -1;
  return refuse(program, why.word, why.reason);
}

}  // namespace command_line
