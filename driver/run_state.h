// The extractor's one global state record (RunState), the command-line options, the exit codes and
// the sizes of the fixed buffers. Every routine of the driver works on this one state; archive/
// knows nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_format.h"
#include "platform/dos.h"

// The three switches; each is 0 unless its switch was given.
struct Options {
  std::uint8_t overwrite_all;  // /W: replace existing files without asking
  std::uint8_t use_paths;      // /P: insert the member's stored path before its name
  std::uint8_t no_pause;       // /N: no "Continue?" after an archive-level remark
};

// The program's result, handed to DOS at termination. exit_code only grows during a run; members
// that were not written give EXIT_NOT_WRITTEN at the end, unless exit_code holds another failure.
enum ExitCode : std::uint8_t {
  EXIT_SUCCESS_CODE = 0,
  EXIT_CRC_MISMATCH = 1,
  EXIT_NO_MEMORY = 2,
  EXIT_REFUSED = 3,  // a command line that was refused; nothing was extracted
  EXIT_NOT_WRITTEN = 4,
  EXIT_DOS_ERROR = 7,
};

inline constexpr std::size_t TARGET_DIR_SIZE = 80;    // 79 characters and a NUL
inline constexpr std::size_t TARGET_PATH_SIZE = 160;  // 159 characters and a NUL

struct RunState {
  std::uint32_t scan_position;  // one past the marker byte of the header or record being read
  dos::Handle member_handle;    // own file: member headers and member data
  dos::Handle record_handle;    // own file: extended records
  std::uint16_t entry_number;   // entry whose extended records are due (0: the archive)
  std::uint8_t* input_buffer;   // packed data chunks; remark text
  std::uint16_t input_buffer_size;
  dos::Handle target_handle;    // the file being extracted
  std::uint8_t* output_buffer;  // decoded bytes waiting to be written
  std::uint16_t output_buffer_size;
  std::uint8_t* work_area;  // decoder state
  MemberHeader member_header;
  ExtRecordHeader record_header;
  std::uint8_t exit_code;
  std::uint8_t quiet;                  // 1 while the pre-scan walks the headers
  char stored_path[STORED_PATH_SIZE];  // the current member's stored path, ASCIIZ
  // 1 once a member was not written: refused, not created, of a method not handled, lost to a
  // damaged header, not put in place, or left by a question that the end of input answered.
  std::uint8_t not_written;
};

extern RunState run_state;
extern Options options;

// Puts the state and the options back to their values at load: all zero.
void reset_run_state();

// The program's exit code for the run so far: exit_code, or EXIT_NOT_WRITTEN in place of success
// when a member was not written.
inline std::uint8_t run_result() {
  if (run_state.exit_code == EXIT_SUCCESS_CODE && run_state.not_written != 0) {
    return EXIT_NOT_WRITTEN;
  }
  return run_state.exit_code;
}
