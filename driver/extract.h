// Extracting one member into a file: the method check, the target path and its safety rules, the
// overwrite question, creation with missing directories, the transfer loop with its CRC-16 and
// progress bar, the member's date and time, and removal of a failed member's file.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "decoders/decoder_call.h"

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

// Copies or decodes the member's data into target_handle. 1: "Finished. "; 0: a CRC mismatch or a
// reported DOS error.
std::uint16_t transfer_member();

// Writes the first output_used bytes of source to target_handle: 0 with output_used reset, or the
// DOS error code, or 101 when DOS wrote fewer bytes than asked.
std::uint16_t flush_output(const std::uint8_t* source, std::uint16_t& output_used);

// Draws cells of the bar up to done / total of width; the counter cells_drawn holds those drawn.
void advance_progress_bar(std::uint32_t done, std::uint32_t total, std::uint16_t width,
                          std::uint16_t* cells_drawn);

// A member name is refused when it could leave its directory or match other files: empty, "." or
// "..", or holding a backslash, slash, colon, '?' or '*'; or when it holds a control character
// (below 0x20), which no DOS name has.
bool member_name_is_safe(const char* name);
// With /P a stored path is refused when it is absolute (starts with a backslash or slash), names a
// drive (a colon), climbs (a ".." component), holds a wildcard or a control character.
bool stored_path_is_safe(const char* path);
// Whether every component of path (the part of a target path below the target directory: the
// stored path and the name as they are composed, with no separator between) is a name that DOS
// could make: none begins with a dot (".ssh", ".", a stored path "." before "profile"), and none
// is a device name (CON, AUX, NUL, PRN, CLOCK$, COM1 to COM9, LPT1 to LPT9, in any case, with or
// without an extension), which DOS would open as the device.
bool names_are_dos_names(const char* path);

// The methods the extractor reads: these are the one list of them. The decoder of a packed method
// (10, 11), or nulls when none is built in.
struct MemberDecoder {
  DecoderInit* init;
  DecoderCall* decode;
};
MemberDecoder member_decoder(std::uint8_t method);
// Method 2, or a method with a built-in decoder.
inline bool method_is_handled(std::uint8_t method) {
  if (method == METHOD_STORED) return true;
  const MemberDecoder decoder = member_decoder(method);
  return decoder.init != nullptr && decoder.decode != nullptr;
}
// Replaces the decoder of a method (tests drive the transfer loop with decoders of their own).
void set_member_decoder(std::uint8_t method, MemberDecoder decoder);
