// The file a command writes (create, bind, add, delete, remark): never anything but a regular
// file. The bytes go into a new temporary file beside it (through the disk writer,
// host/staged_files.h), which takes its place only once complete, so that the path holds either
// its old content or all of the new, and a file that appears at a path that was free is kept; "-"
// is standard output, refused when that is a terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

class OutputFile {
 public:
  // What may stand at the path beforehand.
  enum class Existing {
    refuse,   // nothing (an existing file is refused: "give --force")
    replace,  // nothing, or a regular file
    must,     // a regular file (an archive rewritten in place); its owner and mode are kept
  };

  // Checks the path (ToolError, EXIT_OUTPUT: a device, FIFO, directory or link is never
  // replaced) and opens the temporary file. mode is that of a new file, less the umask.
  OutputFile(const std::string& path, Existing existing, mode_t mode);
  // Removes the temporary file unless committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Only checks the path, as the constructor does.
  static void check(const std::string& path, Existing existing);
  // Whether two paths name one file: the same existing file, or the same path where none is yet.
  static bool same_file(const std::string& a, const std::string& b);

  void write(std::span<const std::uint8_t> bytes);
  std::uint64_t written() const { return written_; }
  // Syncs the file and puts it in place, once the path is still absent or a regular file (and
  // absent still, where it was absent when the file was opened).
  void commit();

  bool is_standard_output() const { return fd_ == 1; }

 private:
  [[noreturn]] void fail(int error);

  std::string path_;
  int fd_ = -1;  // standard output, or a file of the disk writer's
  std::uint64_t written_ = 0;
};
