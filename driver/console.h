// Console output, the yes/no question and the reports of DOS errors, of insufficient memory and of
// files that cannot be opened. Every text goes out one character at a time through DOS function
// 02h; the message words are archive/messages.h.
#pragma once

#include <cstdint>

#include "archive/messages.h"

// A DOS handle, or NO_HANDLE after a reported failure.
inline constexpr std::int32_t NO_HANDLE = -1;

void print_char(std::uint8_t c);
void print_string(const char* text);
void print_line(const char* text);  // the text, then CR LF
void print_newline();               // CR LF

// Stores the decimal digits of value, most significant first, and a NUL; buffer holds 11 bytes.
void format_decimal(std::uint32_t value, char* buffer);
void print_decimal(std::uint32_t value);
// The decimal digits of value, behind as many copies of fill as make them width characters.
void print_padded(std::uint32_t value, std::uint16_t width, char fill);

// Sets exit_code to 7 and prints the ErrorTable message for the low 8 bits of code.
void report_dos_error(std::uint16_t code);
// Prints "Insufficient Memory" and raises exit_code to 2.
void report_no_memory();
// Codes below 6: "Could not open " and the path, exit_code unchanged; others: report_dos_error.
// Either way a file was not written (not_written). Returns NO_HANDLE.
std::int32_t report_open_error(std::uint16_t code, const char* path);
// Opens path read-only: the handle, or NO_HANDLE after report_open_error.
std::int32_t open_for_reading(const char* path);

// Prints " [Y/N]:", reads keys (echoed by DOS) until Y, y, N or n, ends the line; 1 for yes.
// The end of input answers N, and counts as a member not written (not_written).
std::uint16_t ask_yes_no();
