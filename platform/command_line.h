// The program's arguments on this host as the DOS command tail: each word handed on as the
// extractor's command-tail parse will read it, or refused when the tail cannot carry it exactly.
#pragma once

#include <cstddef>

namespace command_line {

// Characters of the command tail before its closing CR, as DOS gives them to a program.
inline constexpr std::size_t TAIL_LIMIT = 126;

struct Refusal {
  const char* word = nullptr;  // the argument refused
  const char* reason = nullptr;
};

// Joins args (argv[1..]) into tail (room for TAIL_LIMIT + 1 bytes: the words behind single
// spaces, each behind a leading space as a DOS shell hands them, NUL-terminated, without the CR).
// A word is turned into code page 437 bytes. A word beginning with '/' that is a host path (it
// names an existing directory, or it holds a further '/' below an existing top-level directory)
// becomes a DOS path, its '/' made '\'; other words beginning with '/' stay switch words, a lone
// '/' among them. In every other word '/' becomes '\' as well, so that the directories along a
// target are made as DOS makes them. Returns false, with why set, for the first word the tail
// cannot carry exactly: an empty word, a space or control character, a character that code page
// 437 lacks, or a tail longer than TAIL_LIMIT.
bool make_tail(int argc, const char* const* args, char* tail, std::size_t& length, Refusal& why);

// What a command line asks of the host before the extractor runs: with --help, -h or --version as
// the only word, the usage text on standard output and 0; for a command line that make_tail
// refuses, one line on standard error and 3; otherwise -1 (the extractor runs). program is argv[0].
int answer(int argc, const char* const* args, const char* program);

}  // namespace command_line
