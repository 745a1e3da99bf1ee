// What the sfxtool commands share: exit codes, the error that ends a command with one of them,
// how much a command says, file reading and writing, the archive a command works on, and how names
// and remarks are shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspect/archive_reader.h"
#include "inspect/byte_source.h"
#include "packer/binder.h"

// Exit codes (listed in --help, the README and the man page).
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_DAMAGED = 1;  // a member failed, the archive is damaged, members were not
                                        // extracted, or a pattern matched no member
inline constexpr int EXIT_USAGE = 2;    // the command line is wrong
inline constexpr int EXIT_INPUT = 3;    // an input cannot be read or is not what it must be
inline constexpr int EXIT_REFUSED = 4;  // the format cannot hold the input
inline constexpr int EXIT_OUTPUT = 5;   // an output cannot be written
inline constexpr int EXIT_LEFT_OUT = 6;  // written, but inputs that could not be read were left out
inline constexpr int EXIT_MEMORY = 7;    // not enough memory

inline constexpr char EXIT_CODES_HELP[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  damaged archive, a member failed its check, members were not extracted, or a pattern\n"
    "     matched no member\n"
    "  2  wrong command line\n"
    "  3  an input cannot be read, or is not an archive or image\n"
    "  4  the archive format cannot hold the input (names, sizes, paths, remarks)\n"
    "  5  an output cannot be written (or exists, without --force)\n"
    "  6  the archive was written, but files that could not be read (or changed while they were\n"
    "     read) were left out, each named in a warning\n"
    "  7  not enough memory\n";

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

// How much a command says: -q errors only, -v one line more per member.
enum class Verbosity { quiet, normal, verbose };

// A warning on standard error: "sfxtool: " and the text (a progress line is taken away first).
void warn(const std::string& text);
// One line of a command's report on standard output (a progress line is taken away first).
void say(const std::string& line);

// Flushes standard output; ToolError(EXIT_OUTPUT) when anything written there was lost (a full
// disk, a closed pipe), so that a caller never takes a cut listing for a whole one.
void finish_standard_output();

// Decodes one well-formed UTF-8 character at p into c (no overlong forms, no surrogates, nothing
// past U+10FFFF) and steps past it; false, p unchanged, when the bytes there are none.
bool take_strict_utf8(const char*& p, const char* end, char32_t& c);

// A host path or name as messages show it: bytes that are not UTF-8, and control characters
// (C0, DEL, C1), as \xNN, so that no name can steer the terminal.
std::string host_shown(const std::string& host);

// The whole file; ToolError(EXIT_INPUT) when it cannot be read or is a directory or a device, and
// ToolError(EXIT_REFUSED) when it holds more than limit bytes (what is read stops there). For
// small files (images, remark texts); archives are read through open_archive.
std::vector<std::uint8_t> read_whole_file(const std::string& path, std::uint64_t limit,
                                          const char* what = "file");

// Writes all of bytes to fd, going on after interrupted or partial writes. 0 when all were
// written, else the error that stopped it.
int write_fully(int fd, std::span<const std::uint8_t> bytes);

// An archive file, open for reading, walked the way the extractor walks it; ToolError(EXIT_INPUT)
// when the file cannot be read or holds no archive. The file is read where needed, never whole.
// "-" is standard input: used in place when it is a regular file, otherwise first copied into an
// unnamed temporary file (so that it can be read at any offset).
struct OpenedArchive {
  std::unique_ptr<FileSource> file;
  ArchiveContents contents;
};
OpenedArchive open_archive(const std::string& path);

// Code page 437 names, paths and remarks as this terminal shows them (UTF-8; control codes as the
// pictures DOS shows, so that they cannot steer the terminal).
std::string shown(const std::string& cp437);
// A DOS path as listings show it: shown, with this host's separator '/' for '\'.
std::string shown_path(const std::string& cp437);
// A member's path below the extraction directory, composed as the extractor composes it: the
// stored path, then the name, nothing put between (code page 437, separators as they are).
std::string composed_path(const std::string& stored_path, const std::string& name);
// A member's composed path, as shown_path shows it.
std::string member_path(const ListedMember& member);
// A remark as the extractor shows it: code page 437 with CR LF line ends. UTF-8 text is converted
// (a character the page lacks is refused, EXIT_REFUSED); text that is not UTF-8 is taken as code
// page 437 already. Line ends at its end are dropped: the extractor ends the remark's line itself.
std::string remark_for_dos(const std::string& text);
// A remark's lines: CR LF and LF end lines, NUL bytes (which the extractor stops at) left out.
std::vector<std::string> remark_lines(const std::string& cp437);

// Prints warnings as they are, on standard error, and remarks line by line behind remark_label, on
// standard output (with to_stderr, on standard error); remarks only when with_remarks.
void print_notices(const std::vector<Notice>& notices, const char* remark_label,
                   bool with_remarks = true, bool to_stderr = false);

// "1 member", "3 members": a count and its noun.
std::string counted(std::uint64_t count, const char* noun, const char* plural = nullptr);
// The share of space saved, "62%" (unpacked 0: "-"); negative when packing made it larger.
std::string saved_text(std::uint64_t packed, std::uint64_t unpacked);

// The extractor image built or installed with this program: for host "linux" the one beside it
// (build/bin/extractor) or installed (lib/sfx/extractor beside bin/), for "dos" the DOS image
// (build/dos/EXTRACT.EXE beside build/bin/, or share/sfx/EXTRACT.EXE beside an installed bin/).
std::string default_image_path(const std::string& host = "linux");
// The image to bind to: the file given, or default_image_path when none is; a missing default one
// is an error that says to give --image, and so is a file that is no image (EXIT_INPUT).
Image load_image(const std::optional<std::string>& given, const std::string& host);

bool is_terminal(int fd);

// The tests' hold on a command at the moment its outputs are written but not yet in place: when
// the environment's SFXTOOL_TEST_HOLD names a FIFO, the command opens it and reads it to its end,
// so that a test knows it is there (the FIFO's other end opens) and chooses when it goes on.
// Only the first output of a run is held.
void hold_for_test();

// The number of jobs to run at once: the one given, or (0) the cores this process may use.
unsigned job_count(unsigned given);
