// The DOS services on a Linux host. Paths are DOS strings of code page 437 bytes ('\' and '/'
// separate; a drive prefix "X:" names no drive here); files are the host's, their names in UTF-8.
// Conventional memory is modelled so that allocation behaves as DOS's does; the console is
// standard output and the keyboard standard input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/dos.h"
#include "platform/hosted/conventional_memory.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/linux/target_tree.h"

namespace dos {

class HostDos : public HostedDos {
 public:
  // Memory the program owns from its PSP on when it starts, in paragraphs: DOS gives a program the
  // largest free block, which it then shrinks.
  static constexpr std::uint32_t DEFAULT_CONVENTIONAL_MEMORY =
      ConventionalMemory::DEFAULT_PARAGRAPHS;  // 576 KB

  // args: the program's arguments (argv[1..]), joined into the command tail as DOS would hand it.
  // program_path: the file the program runs from; null means the running executable.
  HostDos(int argc, const char* const* args, const char* program_path = nullptr);
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // The name the program was started by (argv[0]): where, without /proc, its own file is looked
  // for when the auxiliary vector's AT_EXECFN does not lead to it.
  void set_invoked_name(const char* argv0) { invoked_name_ = argv0; }

  // Total conventional memory from the PSP on (the program's block included), in paragraphs.
  void set_conventional_memory(std::uint32_t paragraphs);

  // The target directory as the extractor reads it from the command tail (a DOS path, empty or
  // ending in '\' or ':'). Below it no file or directory is made, found or removed through a
  // symbolic link: such a path is refused as DOS refuses what it denies.
  void set_target_directory(const char* dos_directory);

  std::uint8_t read_key_with_echo() override;
  void write_char(std::uint8_t c) override;
  std::uint16_t make_directory(const char* path) override;
  std::uint16_t create_file(const char* path, std::uint16_t attribute, Handle& handle) override;
  std::uint16_t open_file(const char* path, std::uint8_t access, Handle& handle) override;
  std::uint16_t close_file(Handle handle) override;
  std::uint16_t read_file(Handle handle, void* buffer, std::uint16_t count,
                          std::uint16_t& done) override;
  std::uint16_t write_file(Handle handle, const void* buffer, std::uint16_t count,
                           std::uint16_t& done) override;
  std::uint16_t delete_file(const char* path) override;
  std::uint16_t discard_file(Handle handle, const char* path) override;
  std::uint16_t seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                     std::uint32_t& position) override;
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                         std::uint16_t& largest) override;
  std::uint16_t find_first(const char* path, std::uint16_t attributes) override;
  std::uint16_t set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) override;

  // Writes out what the console holds.
  void flush_console();

 protected:
  void end_program(std::uint8_t exit_code) override;

 private:
  void before_file_service();
  int open_self();
  void put_console_bytes(const char* bytes, std::size_t count);

  // The position of each file opened for reading, kept by this layer (the file is read at it with
  // pread), so that a seek needs no system call.
  struct KnownPosition {
    int handle = -1;  // -1: a free place
    std::uint64_t position = 0;
  };
  KnownPosition* known_position(int handle);  // -1: a free place
  void forget_position(Handle handle);
  // The bytes of the own file read ahead for a handle: the extractor reads each member's header
  // and records in small pieces, and the members of many small files lie close together, so one
  // read of the file serves many of them. Reads of a buffer's size or more go to the file.
  struct ReadAhead {
    int handle = -1;  // -1: a free one
    std::uint64_t start = 0;
    std::size_t length = 0;  // bytes held from start
    std::uint8_t bytes[32768];
  };
  ReadAhead* read_ahead_of(int handle);  // -1: a free one

  // Where the paths of files and directories lead: below the target, never through a link.
  TargetTree tree_;

  // The program's own file: opened by this host path whenever the DOS path that the environment
  // names for it is opened.
  static constexpr std::size_t PROGRAM_PATH_SIZE = 4096;
  static constexpr std::size_t TARGET_PATH_ROOM = 256;
  const char* self_host_path_;
  const char* self_dos_path_ = "";
  const char* invoked_name_ = nullptr;
  bool self_is_running_file_;  // the own file is the running program's (not one a test names)
  // The own file as it was opened: a member's file never takes its place (DOS refuses to replace
  // a running program's file).
  bool self_opened_ = false;
  dev_t self_device_ = 0;
  ino_t self_inode_ = 0;

  // The host memory behind the blocks (each its own mapping), released with this object.
  struct Block {
    void* mapping;
    std::size_t size;
  };
  static constexpr std::size_t MAX_BLOCKS = 16;
  Block blocks_[MAX_BLOCKS] = {};
  std::size_t block_count_ = 0;
  std::size_t environment_size_ = 0;  // of its mapping; 0 when it is the fallback below
  std::uint8_t fallback_environment_[3 + PROGRAM_PATH_SIZE] = {};

  KnownPosition known_positions_[8];
  ReadAhead read_ahead_[2];  // the extractor opens its own file twice

  // The DOS path that find first last found nothing at (no entry at all, not even a link), so
  // that creating the file there right after needs no second look; empty when there is none.
  char absent_[TARGET_PATH_ROOM] = {};

  // The last DOS date and time set on a file, and the host time they became.
  LastStamp<std::time_t> last_stamp_;

  bool console_is_terminal_;
  bool console_broken_ = false;
  bool input_ended_ = false;
  std::size_t console_used_ = 0;
  char console_buffer_[8192];
};

}  // namespace dos
