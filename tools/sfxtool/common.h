// What the sfxtool commands share: exit codes, the error that ends a command with one of them,
// file reading, the archive a command works on, and how names and remarks are shown.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspect/archive_reader.h"
#include "inspect/byte_source.h"

// Exit codes (listed in --help and the README).
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_DAMAGED = 1;  // a member failed, the archive is damaged, or members were
                                        // not extracted
inline constexpr int EXIT_USAGE = 2;    // the command line is wrong
inline constexpr int EXIT_INPUT = 3;    // an input cannot be read or is not what it must be
inline constexpr int EXIT_REFUSED = 4;  // the format cannot hold the input
inline constexpr int EXIT_OUTPUT = 5;   // an output cannot be written

inline constexpr char EXIT_CODES_HELP[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  damaged archive, a member failed its check, or members were not extracted\n"
    "  2  wrong command line\n"
    "  3  an input cannot be read, or is not an archive or image\n"
    "  4  the archive format cannot hold the input (names, sizes, paths, remarks)\n"
    "  5  an output cannot be written\n";

// Ends a command: main prints "sfxtool: " and the message on standard error, one line, and exits
// with the code.
class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// A warning on standard error: "sfxtool: " and the text.
void warn(const std::string& text);

// The whole file; ToolError(EXIT_INPUT) when it cannot be read. For small files (images,
// remark texts); archives are read through open_archive.
std::vector<std::uint8_t> read_whole_file(const std::string& path);

// An archive file, open for reading, walked the way the extractor walks it; ToolError(EXIT_INPUT)
// when the file cannot be read or holds no archive. The file is read where needed, never whole.
struct OpenedArchive {
  std::unique_ptr<FileSource> file;
  ArchiveContents contents;
};
OpenedArchive open_archive(const std::string& path);

// Code page 437 names, paths and remarks as this terminal shows them (UTF-8; control codes as the
// pictures DOS shows, so that they cannot steer the terminal).
std::string shown(const std::string& cp437);
// A remark's lines: CR LF and LF end lines, NUL bytes (which the extractor stops at) left out.
std::vector<std::string> remark_lines(const std::string& cp437);

// Prints warnings as they are, and remarks line by line behind remark_label, on standard output.
void print_notices(const std::vector<Notice>& notices, const char* remark_label);

// The extractor image built or installed with this program: for host "linux" the one beside it,
// for "dos" the DOS image (build/dos/EXTRACT.EXE beside build/bin/, or share/sfx/EXTRACT.EXE
// beside an installed bin/).
std::string default_image_path(const std::string& host = "linux");

bool is_terminal(int fd);
