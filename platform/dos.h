// The DOS services the extractor relies on, as one interface. The extractor's logic calls nothing
// else of the operating system; each image has its implementation (platform/linux/host_dos.h on
// Linux, platform/dos/ and platform/win32/), and tests substitute their own to inject faults.
//
// Every call that DOS reports with the carry flag returns a DOS error code (0 for success) and
// hands its results back through reference arguments, as the registers would.
#pragma once

#include <cstdint>

namespace dos {

using Handle = std::uint16_t;

// DOS error codes, as INT 21h returns them in AX with the carry flag set.
enum ErrorCode : std::uint16_t {
  OK = 0,
  INVALID_FUNCTION = 1,
  FILE_NOT_FOUND = 2,
  PATH_NOT_FOUND = 3,
  TOO_MANY_OPEN_FILES = 4,
  ACCESS_DENIED = 5,
  INVALID_HANDLE = 6,
  INSUFFICIENT_MEMORY = 8,
  INVALID_BLOCK = 9,
  INVALID_DATA = 13,
  INVALID_DRIVE = 15,
  NO_MORE_FILES = 18,
  WRITE_PROTECTED = 19,
  GENERAL_FAILURE = 31,
  INSUFFICIENT_DISK_SPACE = 39,  // DOS 4 and later
};

// Function 42h: where a move of the file pointer counts from.
enum class SeekOrigin : std::uint8_t { START = 0, CURRENT = 1, END = 2 };

// Attribute bits of function 4Eh's mask and of a found entry.
inline constexpr std::uint16_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint16_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint16_t ATTR_SYSTEM = 0x04;
inline constexpr std::uint16_t ATTR_DIRECTORY = 0x10;

// The disk transfer area that function 4Eh fills: 43 bytes.
inline constexpr std::uint16_t DTA_SIZE = 43;

// Layout of the program segment prefix, as far as the extractor reads it.
inline constexpr std::uint16_t PSP_SIZE = 256;
inline constexpr std::uint16_t PSP_TAIL_LENGTH = 0x80;  // length byte of the command tail
inline constexpr std::uint16_t PSP_TAIL = 0x81;         // the tail itself, ended by a CR

// What read_key_with_echo returns once standard input has ended: Ctrl-Z, DOS's end-of-file mark.
// A question answered by it is answered N, and counts as not answered.
inline constexpr std::uint8_t KEY_END_OF_INPUT = 0x1A;

struct Version {
  std::uint8_t major;
  std::uint8_t minor;
};

class Services {
 public:
  virtual ~Services() = default;

  // 01h: read one key from standard input and echo it. At the end of standard input nothing is
  // echoed and KEY_END_OF_INPUT is returned, at this and every later call.
  virtual std::uint8_t read_key_with_echo() = 0;
  // 02h: write one character to standard output.
  virtual void write_char(std::uint8_t c) = 0;

  // 1Ah / 2Fh: the disk transfer area that function 4Eh fills.
  virtual void set_dta(std::uint8_t* dta) = 0;
  virtual std::uint8_t* get_dta() = 0;

  // 30h.
  virtual Version get_version() = 0;

  // 39h: make one directory (paths are DOS strings: '\' or '/' separate, "X:" names a drive).
  virtual std::uint16_t make_directory(const char* path) = 0;
  // 3Ch: create or truncate a file for writing with the given attribute.
  virtual std::uint16_t create_file(const char* path, std::uint16_t attribute, Handle& handle) = 0;
  // 3Dh: open an existing file; access 0 is read only.
  virtual std::uint16_t open_file(const char* path, std::uint8_t access, Handle& handle) = 0;
  // 3Eh.
  virtual std::uint16_t close_file(Handle handle) = 0;
  // 3Fh: read up to count bytes; done < count only at the end of the file.
  virtual std::uint16_t read_file(Handle handle, void* buffer, std::uint16_t count,
                                  std::uint16_t& done) = 0;
  // 40h: write count bytes; done < count without an error means the disk is full.
  virtual std::uint16_t write_file(Handle handle, const void* buffer, std::uint16_t count,
                                   std::uint16_t& done) = 0;
  // 41h.
  virtual std::uint16_t delete_file(const char* path) = 0;
  // 3Eh then 41h: ends a file made by create_file whose member failed, so that no file is left of
  // it. DOS closes and deletes the file; a host that writes a member to a temporary file and moves
  // it into place when it is closed removes the temporary file, leaving the path as it was.
  virtual std::uint16_t discard_file(Handle handle, const char* path) = 0;
  // 42h: move the file pointer by distance (CX:DX; signed for CURRENT and END) and report the new
  // position.
  virtual std::uint16_t seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                             std::uint32_t& position) = 0;

  // 48h: allocate a block of paragraphs (16 bytes each). On failure the error is
  // INSUFFICIENT_MEMORY and largest holds the size of the largest free block in paragraphs.
  virtual std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                                 std::uint16_t& largest) = 0;
  // 4Ah on the program's own block (the one that begins at the PSP).
  virtual std::uint16_t resize_program_block(std::uint16_t paragraphs) = 0;

  // 4Ch: end the program with an exit code; flushes the console first.
  [[noreturn]] void terminate(std::uint8_t exit_code) {
    end_program(exit_code);
    __builtin_trap();  // end_program never returns
  }

  // 4Eh: find the first entry matching path whose attributes are covered by the mask (normal files
  // always match); fills the current DTA. Not found: FILE_NOT_FOUND, NO_MORE_FILES or
  // PATH_NOT_FOUND.
  virtual std::uint16_t find_first(const char* path, std::uint16_t attributes) = 0;

  // 57h with AL = 1: set the date and time of an open file (DOS packed formats).
  virtual std::uint16_t set_file_date_time(Handle handle, std::uint16_t date,
                                           std::uint16_t time) = 0;

  // 62h: the program segment prefix (PSP_SIZE bytes; the command tail at PSP_TAIL).
  virtual const std::uint8_t* get_psp() = 0;
  // The environment block that PSP offset 2Ch names: ASCIIZ strings ended by an empty string, then
  // (DOS 3 and later) a u16 count and the ASCIIZ full path of the running program.
  virtual const std::uint8_t* get_environment() = 0;

 protected:
  // The implementation of terminate: must not return.
  virtual void end_program(std::uint8_t exit_code) = 0;
};

// The services the extractor's logic uses; installed once at start (or by a test).
Services& services();
void install(Services* services);

}  // namespace dos

// The path under which the extractor opens its own file, which the extractor's run finds
// (driver/run.cpp); the DOS services refuse to let a member's file take its place.
const char* locate_self();
