// The extractor's entry points: the command tail read once, the extraction run, the program ended
// with its exit code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/run_state.h"

// The DOS program's start: read_command_line, then run_program (or refuse_target_word).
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

// Puts the run's state back to its start and reads the command tail of the installed services
// (parse_command_tail): the options into `options`, the target into target_dir (TARGET_DIR_SIZE
// bytes). False when the target word does not fit; target_word (TAIL_WORD_SIZE bytes) holds it.
// A host reads the command line through it once, to learn the target, and then runs the program.
bool read_command_line(char* target_dir, char* target_word);

// Refuses a target word that did not fit as DOS refuses a path too long: "Could not open" and the
// word, exit code 3.
[[noreturn]] void refuse_target_word(const char* target_word);

// Runs the extraction into target_dir, as read_command_line read it, and ends the program with its
// exit code.
[[noreturn]] void run_program(const char* target_dir);
