// From argv to the DOS command tail, and the host's answers to --help and to words it refuses.
#include "platform/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp437.h"

namespace command_line {
namespace {

// Builds the DOS command tail from the host's arguments and settles the command lines that end
// before extraction. Each word passes through append_word, which uses the host's directories to
// tell a path from a switch, then converts and checks it one character at a time. make_tail
// strings the words together and stops at the first refusal. answer runs the same conversion as a
// trial, so a bad word is reported before anything is extracted.
constexpr std::size_t HOST_PATH_SIZE = 4096;

constexpr char USAGE[] =
    " [/W] [/P] [/N] [TARGET]\n"
    "Extracts the files of the archive carried inside this program into TARGET, a directory of\n"
    "this host (the current directory when none is given; missing directories are made). A Linux\n"
    "program that behaves as the DOS one does: its console is code page 437 with CR LF line ends,\n"
    "and a question is answered by one key.\n"
    "  /W  replace existing files without asking\n"
    "  /P  put each file under the directory path stored with it, inside TARGET\n"
    "  /N  show the archive's remark without asking \"Continue?\"\n"
    "Only the letter after the slash counts, in either case; an unknown switch is ignored.\n"
    "Exit codes: 0 success (also when files were skipped), 1 a file failed its CRC check and was\n"
    "deleted, 2 not enough memory, 7 a disk error, 3 a word of the command line that cannot be\n"
    "passed to the extractor exactly (nothing is extracted).\n";

// Follows symbolic links, so a link to a directory counts; a failing stat of any kind means no.
bool is_directory(const char* host_path) {
  struct stat st;
  return ::stat(host_path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A word beginning with '/' that names a place on this host rather than a switch: an existing
// directory, or a path with a further '/' whose top-level directory exists (/tmp/new/dir). A lone
// '/' is a switch word, never the root directory.
bool is_host_path(const char* word) {
  if (word[0] != '/' || word[1] == '\0') return false;
  if (is_directory(word)) return true;
  // The search starts behind the leading '/', so it finds the end of the top-level name.
  const char* second = std::strchr(word + 1, '/');
  if (second == nullptr) return false;
  // For /tmp/new/dir the second '/' is at index 4, so the four characters "/tmp" are tested. For
  // //x it is at index 1, which tests "/" itself.
  const std::size_t top = static_cast<std::size_t>(second - word);
  if (top >= HOST_PATH_SIZE) return false;
  char top_directory[HOST_PATH_SIZE];
  std::memcpy(top_directory, word, top);
  top_directory[top] = '\0';
  return is_directory(top_directory);
}

// Appends word to tail as code page 437 bytes; the reason when it cannot be carried exactly.
const char* append_word(const char* word, char* tail, std::size_t& length) {
  if (*word == '\0') return "it is empty, and the command tail cannot carry an empty word";
  const bool host_path = is_host_path(word);
  // The answer depends on the host's disk: /W is a switch word only while no directory /W exists
  // there.
  const bool switch_word = word[0] == '/' && !host_path;
  // length leaves out the closing NUL: at 125 one more character fits, at 126 none does, which
  // keeps the last byte of the buffer free.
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
    // Counted per converted byte, so a character of two UTF-8 bytes takes up one place.
    if (length + 1 > TAIL_LIMIT) {
      return "the command line is longer than the 126 characters of a DOS command tail";
    }
    // With /tmp present, /tmp/new goes out as \tmp\new, while /W keeps its slash.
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

int answer(int argc, const char* const* args, const char* program) {
  const char* name = base_name(program);
  if (argc == 1 && (std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0 ||
                    std::strcmp(args[0], "--version") == 0)) {
    // Index 2 is 'v' only in --version; in -h it is the closing NUL, still inside the string.
    if (args[0][2] == 'v') {
      put(STDOUT_FILENO, name);
      put(STDOUT_FILENO, " " SFX_VERSION ", the extractor of a self-extracting archive\n");
    }
    put(STDOUT_FILENO, "Usage: ");
    put(STDOUT_FILENO, name);
    put(STDOUT_FILENO, USAGE);
    return 0;
  }
  // This tail is dropped on return; only the verdict and the refusal are used.
  char tail[TAIL_LIMIT + 1];
  std::size_t length = 0;
  Refusal why;
  if (make_tail(argc, args, tail, length, why)) return -1;
  put(STDERR_FILENO, name);
  put(STDERR_FILENO, ": refused \"");
  put_escaped(STDERR_FILENO, why.word);
  put(STDERR_FILENO, "\": ");
  put(STDERR_FILENO, why.reason);
  put(STDERR_FILENO, "; nothing was extracted\n");
  return 3;
}

}  // namespace command_line
