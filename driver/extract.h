// Extracting one member into a file: the method check, the target path judged by the name rules
// (archive/names.h), the overwrite question, creation with missing directories, the transfer loop
// with its CRC-16 and progress bar, the member's date and time, and removal of a failed member's
// file.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/methods.h"

inline constexpr std::uint16_t BAR_WIDTH = 10;

// Extracts the member in run_state.member_header, reading its data from member_handle, below
// target_dir. May raise exit_code.
void extract_member(const char* target_dir);

// The listing of the member in run_state.member_header, its stored path kept: size, date, time,
// stored path and name on one line.
void list_member();

// Creates path (making every directory along it when DOS reports path not found): the handle, or
// NO_HANDLE after the failure has been reported.
std::int32_t create_with_directories(const char* path);

// Copies or decodes the member's data into target_handle, a packed method through decoder (its
// member_decoder; tests give decoders of their own). 1: "Finished. "; 0: a CRC mismatch or a
// reported DOS error.
std::uint16_t transfer_member(const MemberDecoder& decoder);

// Writes the first output_used bytes of source to target_handle: 0 with output_used reset, or the
// DOS error code, or 101 when DOS wrote fewer bytes than asked.
std::uint16_t flush_output(const std::uint8_t* source, std::uint16_t& output_used);

// Draws cells of the bar up to done / total of width; the counter cells_drawn holds those drawn.
void advance_progress_bar(std::uint32_t done, std::uint32_t total, std::uint16_t width,
                          std::uint16_t* cells_drawn);
