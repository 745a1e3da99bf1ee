// From the Windows command line to the DOS command tail, and the host's answers to --help and to
// words it refuses.
#include "platform/win32/win32_command_line.h"

#include "platform/cp437.h"
#include "platform/tail_words.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_console.h"

namespace win32_command_line {
namespace {

// A command line holds at most 32767 UTF-16 units: at most 3 bytes of UTF-8 each, and a word for
// every second unit.
constexpr std::size_t COMMAND_LINE_UNITS = 32768;
char word_bytes[3 * COMMAND_LINE_UNITS + COMMAND_LINE_UNITS / 2 + 2];
const char* word_starts[COMMAND_LINE_UNITS / 2 + 2];
wchar_t word_units[COMMAND_LINE_UNITS];

// The synopsis, then the rest of the usage text, each behind the program's name where a line
// begins with it.
constexpr char SYNOPSIS[] = " [/W] [/P] [/N] [TARGET]\n";
constexpr char OPTIONS_SYNOPSIS[] = " --list | --test | --help | --version\n";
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
    "beginning with - is an option: .\\-w names a directory.\n"
    "Exit codes: 0 success, 1 a file failed its CRC check, 2 not enough memory, 3 a command line\n"
    "refused, 4 files not written (refused, not created, not put in place, of a method not\n"
    "handled, lost to damage, or asked about when input ended), 7 a disk error.\n";

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool same(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

const char* base_name(const char* program) {
  const char* name = program;
  for (const char* p = program; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return *name != '\0' ? name : "extractor";
}

void put(DWORD stream, const char* text) { dos::put_host_text(stream, text); }

// The word as text for a message: control characters as \xNN.
void put_escaped(const char* word) {
  char text[256];
  std::size_t n = 0;
  for (const char* p = word;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Cut only between characters, so that a console shows each whole.
    if ((n + 8 > sizeof text && (c & 0xC0) != 0x80) || c == 0) {
      text[n] = '\0';
      put(STD_ERROR_HANDLE, text);
      n = 0;
      if (c == 0) break;
    }
    if (c < 0x20 || c == 0x7F) {
      text[n++] = '\\';
      text[n++] = 'x';
      text[n++] = "0123456789abcdef"[c >> 4];
      text[n++] = "0123456789abcdef"[c & 15];
    } else {
      text[n++] = static_cast<char>(c);
    }
  }
}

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
  length = 0;
  for (int i = 0; i < argc; ++i) {
    if (tail_words::append(args[i], args[i][0] == '/', tail, length) != nullptr) {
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
    if (args[i][0] != '/') return args[i];
  }
  return "";
}

int refuse(const char* program, const char* word, const char* reason) {
  put(STD_ERROR_HANDLE, base_name(program));
  put(STD_ERROR_HANDLE, ": refused \"");
  put_escaped(word);
  put(STD_ERROR_HANDLE, "\": ");
  put(STD_ERROR_HANDLE, reason);
  put(STD_ERROR_HANDLE, "; nothing was extracted\n");
  return 3;
}

int answer(int argc, const char* const* args, const char* program, Command& command) {
  const char* name = base_name(program);
  command = Command::EXTRACT;
  const auto put_usage = [name](DWORD stream) {
    put(stream, "Usage: ");
    put(stream, name);
    put(stream, SYNOPSIS);
    put(stream, "       ");
    put(stream, name);
    put(stream, OPTIONS_SYNOPSIS);
  };
  for (int i = 0; i < argc; ++i) {
    const char* word = args[i];
    const bool version = same(word, "--version");
    if (version || same(word, "--help") || same(word, "-h") || same(word, "/?")) {
      if (version) {
        put(STD_OUTPUT_HANDLE, name);
        put(STD_OUTPUT_HANDLE, " " SFX_VERSION ", the extractor of a self-extracting archive\n");
      }
      put_usage(STD_OUTPUT_HANDLE);
      put(STD_OUTPUT_HANDLE, USAGE);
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
      refuse(program, word, "it is an option that takes no other word");
    } else {
      refuse(program, word, "there is no such option (a directory of that name is .\\-w, say)");
    }
    put_usage(STD_ERROR_HANDLE);
    return 3;
  }
  char tail[tail_words::TAIL_LIMIT + 1];
  std::size_t length = 0;
  for (int i = 0; i < argc; ++i) {
    if (const char* reason = tail_words::append(args[i], args[i][0] == '/', tail, length)) {
      return refuse(program, args[i], reason);
    }
  }
  return -1;
}

}  // namespace win32_command_line
