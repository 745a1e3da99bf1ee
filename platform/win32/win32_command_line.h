// The program's command line on Windows as the DOS command tail: split into words as the C runtime
// splits it, each word handed on as the extractor's command-tail parse will read it, or refused
// when the tail cannot carry it exactly (the rule of platform/hosted/tail_words.h). A word
// beginning with '/' is a switch word, as on DOS; in every other word '/' becomes '\'.
#pragma once

#include <cstddef>

#include "platform/hosted/command_words.h"

namespace win32_command_line {

struct Words {
  int count = 0;                       // the program's name included
  const char* const* words = nullptr;  // UTF-8, words[0] the program's name as it was started
};

// The words of the process's command line (GetCommandLineW): the first one up to a space or tab,
// or between quotes; then words separated by spaces and tabs, where quotes group and 2n
// backslashes before a quote are n backslashes (the quote groups), 2n + 1 are n and a quote, and
// two quotes inside a group are one quote. The words are kept for the life of the process.
Words split_process_command_line();
// The same for a given command line (UTF-16): the rule itself.
Words split(const wchar_t* command_line);

// Joins args (the words behind the program's name) into tail (room for TAIL_LIMIT + 1 bytes,
// NUL-terminated, without the CR); false when the tail cannot carry them, tail then empty.
bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length);

// The last word of args that the command tail carries as a target word (not a switch word); ""
// when there is none.
const char* last_target_word(int argc, const char* const* args);

using Command = command_words::Command;

// command_words::answer and command_words::refuse on this host: -1 when the extractor runs, else
// the exit code. answer also refuses (one line on standard error, 3) a relative target word that
// reaches the root of a drive or share (..\.. from C:\X, \, C:, a link to one) and no target
// word while the current directory is one; a full path (C:\) may name a root.
int answer(int argc, const char* const* args, const char* program, Command& command);
int refuse(const char* program, const char* word, const char* reason);

}  // namespace win32_command_line
