// The extractor's entry point: reads the command tail, runs the extraction and ends the program
// with its exit code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/run_state.h"

[[noreturn]] void program_start();

// What program_start does with the members: extracts them, as the DOS program does, or (asked on
// a host, never on DOS) lists them, or decodes and checks each one writing nothing. Set before
// program_start; a listing or a test asks no question.
enum RunCommand : std::uint8_t { RUN_EXTRACT = 0, RUN_LIST = 1, RUN_TEST = 2 };
extern std::uint8_t run_command;

// Room for the longest word a command tail can hold (PSP offsets 0x81 to 0xFF), a backslash
// appended to it and a NUL.
inline constexpr std::size_t TAIL_WORD_SIZE = 130;

// Reads the command tail (the bytes from PSP offset 0x81, at most available of them, ended by a
// carriage return) into options and target_dir (TARGET_DIR_SIZE bytes). The last target word on the
// line counts; a backslash is appended unless it ends in a backslash or colon. Returns false when
// that word does not fit into target_dir; target_word (TAIL_WORD_SIZE bytes) then holds it, with
// the backslash, and target_dir is left empty.
bool parse_command_tail(const std::uint8_t* tail, std::size_t available, Options& options,
                        char* target_dir, char* target_word);
