// The program's arguments on this host as the DOS command tail: each word handed on as the
// extractor's command-tail parse will read it, or refused when the tail cannot carry it exactly.
#pragma once

#include <cstddef>

#include "platform/hosted/command_words.h"
#include "platform/hosted/tail_words.h"

namespace command_line {

// Characters of the command tail before its closing CR, as DOS gives them to a program.
inline constexpr std::size_t TAIL_LIMIT = tail_words::TAIL_LIMIT;

using Refusal = command_words::Refusal;

// Joins args (argv[1..]) into tail (room for TAIL_LIMIT + 1 bytes: the words behind single
// spaces, each behind a leading space as a DOS shell hands them, NUL-terminated, without the CR).
// A word is turned into code page 437 bytes. A word beginning with '/' is a host path when it
// names an existing directory, or when it holds a further '/' and is no group of one-letter
// switches (/W/P); it becomes a DOS path, its '/' made '\'. The root directory, in any spelling
// (//, /., /tmp/..), becomes a lone '/', a switch word. Other words beginning with '/' stay switch
// words. In every other word '/' becomes '\' as well, so that the directories along a target are
// made as DOS makes them. Returns false, with why set, for the first word the tail cannot carry
// exactly: an empty word, a space or control character, a character that code page 437 lacks, or
// a tail longer than TAIL_LIMIT.
bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length, Refusal& why);

// The last word of args that the command tail carries as a target word (not a switch word); ""
// when there is none.
const char* last_target_word(int argc, const char* const* args);

using Command = command_words::Command;

// What a command line asks of the host before the extractor runs. With --help, -h, /? or
// --version among the words: the usage text on standard output and 0. --list or --test as the
// only word sets command and gives -1. For any other word beginning with '-' (or --list or --test
// among other words): a refusal and the usage line on standard error, and 3; for a command line
// that make_tail refuses, or whose target word does not begin with '/' but is the root directory
// (../.. from two levels down, a link to /), or with no target word in the root directory (shown
// as "."): one line on standard error and 3. Otherwise -1: the extractor runs. program is argv[0].
int answer(int argc, const char* const* args, const char* program, Command& command);

// Refuses the word for the reason: one line on standard error, "NAME: refused "WORD": REASON;
// nothing was extracted". Returns 3, the exit code of a command line refused.
int refuse(const char* program, const char* word, const char* reason);

}  // namespace command_line
