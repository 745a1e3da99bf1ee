// From the Windows command line to the DOS command tail: the words split as the C runtime splits
// them, how this host reads a word beginning with '/', and its usage text; the rules themselves
// are platform/hosted/command_words.h.
#include "platform/win32/win32_command_line.h"

#include "platform/dos.h"
#include "platform/hosted/command_words.h"
#include "platform/hosted/tail_words.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_target_tree.h"

namespace win32_command_line {
namespace {

// A command line holds at most 32767 UTF-16 units: at most 3 bytes of UTF-8 each, and a word for
// every second unit.
constexpr std::size_t COMMAND_LINE_UNITS = 32768;
char word_bytes[3 * COMMAND_LINE_UNITS + COMMAND_LINE_UNITS / 2 + 2];
const char* word_starts[COMMAND_LINE_UNITS / 2 + 2];
wchar_t word_units[COMMAND_LINE_UNITS];

// The usage text behind the synopsis lines.
constexpr char USAGE[] =
    "Extracts the archive inside this program into the directory TARGET (the current one when\n"
    "none is given; missing directories are made): a Windows program that behaves as the DOS\n"
    "one, with its console in code page 437, a question answered by one key (the end of input,\n"
    "Ctrl+Z, answers no).\n"
    "  /W  replace existing files without asking\n"
    "  /P  put each file under the directory path stored with it\n"
    "  /N  show the archive's remark without asking \"Continue?\"\n"
    "  --list  list the files;  --test  decode and check them, writing nothing\n"
    "A word beginning with / is a switch word (its first letter counts, in either case). A word\n"
    "beginning with - is an option: .\\-w names a directory. The root of a drive is a target\n"
    "only as a full path (C:\\): a relative target that reaches one is refused.\n"
    "Exit codes: 0 success, 1 a file failed its CRC check, 2 not enough memory, 3 a command line\n"
    "refused, 4 files not written (refused, not created, not put in place, of a method not\n"
    "handled, lost to damage, or asked about when input ended), 7 a disk error.\n";

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

struct Windows {
  static void put(int stream, const char* text) {
    dos::put_host_text(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, text);
  }
  static constexpr const char* VERSION = SFX_VERSION;
  static constexpr const char* USAGE = win32_command_line::USAGE;
  static constexpr const char* SEPARATORS = "\\/:";
  static constexpr const char* NO_SUCH_OPTION =
      "there is no such option (a directory of that name is .\\-w, say)";
  // A word beginning with '/' is a switch word, as on DOS: Windows paths begin otherwise.
  static const char* slash_word(const char* word, bool& switch_word) {
    switch_word = true;
    return word;
  }
};

}  // namespace

Words split(const wchar_t* line) {
  int count = 0;
  std::size_t used = 0;
  const wchar_t* p = line;
  // Ends the word of units [0, length) as UTF-8.
  const auto keep = [&](DWORD length) {
    word_starts[count++] = word_bytes + used;
    used += wide_text::to_utf8(word_units, word_units + length, word_bytes + used,
                               sizeof word_bytes - used) +
            1;
  };

  // The program's name: no backslash or quote inside it means anything.
  DWORD length = 0;
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) word_units[length++] = *p;
    if (*p == L'"') ++p;
  } else {
    for (; *p != L'\0' && !is_blank(*p); ++p) word_units[length++] = *p;
  }
  keep(length);

  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == L'\0') break;
    length = 0;
    bool grouped = false;
    for (; *p != L'\0' && (grouped || !is_blank(*p));) {
      if (*p == L'\\') {
        DWORD slashes = 0;
        while (*p == L'\\') {
          ++slashes;
          ++p;
        }
        if (*p == L'"') {
          for (DWORD i = 0; i < slashes / 2; ++i) word_units[length++] = L'\\';
          if (slashes % 2 == 1) {
            word_units[length++] = L'"';
            ++p;
          }
        } else {
          for (DWORD i = 0; i < slashes; ++i) word_units[length++] = L'\\';
        }
      } else if (*p == L'"') {
        if (grouped && p[1] == L'"') {
          word_units[length++] = L'"';
          p += 2;
        } else {
          grouped = !grouped;
          ++p;
        }
      } else {
        word_units[length++] = *p++;
      }
    }
    keep(length);
  }
  word_starts[count] = nullptr;
  return {count, word_starts};
}

Words split_process_command_line() { return split(GetCommandLineW()); }

bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length) {
  command_words::Refusal why;
  return command_words::make_tail<Windows>(argc, args, tail, length, why);
}

const char* last_target_word(int argc, const char* const* args) {
  return command_words::last_target_word<Windows>(argc, args);
}

int refuse(const char* program, const char* word, const char* reason) {
  return command_words::refuse<Windows>(program, word, reason);
}

int answer(int argc, const char* const* args, const char* program, Command& command) {
  const int answered = command_words::answer<Windows>(argc, args, program, command);
  if (answered >= 0 || command != Command::EXTRACT) return answered;
  // The root of a drive is never a target unless the word names it as a full path (C:\): a
  // relative word that reaches one is refused, as is the current directory, the target when no
  // word names one (shown as ".", as on Linux), when it is one.
  const char* word = last_target_word(argc, args);
  char dos_word[tail_words::TAIL_LIMIT + 1];
  std::size_t length = 0;
  if (word[0] != '\0' && tail_words::append(word, false, dos_word, length) != nullptr) return -1;
  dos_word[length] = '\0';
  const char* target = length != 0 ? dos_word + 1 : "";  // behind the space that precedes a word
  const bool full = (target[0] != '\0' && target[1] == ':' && target[2] == '\\') ||
                    (target[0] == '\\' && target[1] == '\\');
  wchar_t path[wide_text::PATH_ROOM];
  if (!full && win32_paths::full_path(target, path) == dos::OK && dos::is_volume_root(path)) {
    return refuse(program, word[0] != '\0' ? word : ".",
                  "it is the root directory, which is never a target");
  }
  return -1;
}

}  // namespace win32_command_line
