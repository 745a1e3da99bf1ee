// The DOS services on Windows. Paths are DOS strings of code page 437 bytes ('\' and '/' separate,
// "X:" names drive X), made full UTF-16 paths of the \\?\ form; below the target directory no file
// or directory is made, found or removed through a link, and no name is used that Windows would
// alter or read as a device. Conventional memory is modelled so that allocation behaves as DOS's
// does; the console is standard output and the keyboard standard input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_target_tree.h"

namespace dos {

class Win32Dos : public HostedDos {
 public:
  // args: the words behind the program's name (UTF-8), joined into the command tail as DOS would
  // hand it (the entry point has refused what the tail cannot carry).
  Win32Dos(int argc, const char* const* args);
  ~Win32Dos() override;
  Win32Dos(const Win32Dos&) = delete;
  Win32Dos& operator=(const Win32Dos&) = delete;

  // The target directory as the extractor reads it from the command tail (a DOS path, empty or
  // ending in '\' or ':').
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

 protected:
  void end_program(std::uint8_t exit_code) override;

 private:
  // The full path of a DOS path into full; for a path below the target, its names below it are
  // checked first and the directories on the way held (hold: all of them; otherwise only names).
  std::uint16_t resolve(const char* path, wchar_t* full, bool hold);

  // DOS handles name the Windows handles of this table: FIRST_HANDLE + the index (0 to 4 are the
  // standard handles on DOS).
  static constexpr Handle FIRST_HANDLE = 5;
  static constexpr int MAX_FILES = 16;
  HANDLE file_of(Handle handle) const;
  std::uint16_t keep(HANDLE file, Handle& handle);
  void forget(Handle handle);

  Win32Console console_;
  bool input_ended_ = false;
  Win32TargetTree tree_;
  bool target_set_ = false;
  char target_dos_[256] = {};

  HANDLE files_[MAX_FILES] = {};
  std::uint8_t fallback_environment_[4] = {};
  // The program's own file: opened by this path whenever the DOS path that the environment names
  // for it is opened.
  wchar_t self_path_[wide_text::PATH_ROOM] = {};
  const char* self_dos_path_ = "";
  // The own file's volume and index as it was opened: a member's file never takes its place (DOS
  // refuses to replace a running program's file).
  bool self_opened_ = false;
  DWORD self_volume_ = 0;
  DWORD self_index_high_ = 0;
  DWORD self_index_low_ = 0;
  bool is_own_file(const wchar_t* full) const;

  // The DOS path that find first last found nothing at, so that creating the file there right
  // after needs no second look (a file that appears meanwhile is never replaced: close_file's
  // rename refuses it); empty when there is none.
  static constexpr std::size_t ABSENT_ROOM = 256;
  char absent_[ABSENT_ROOM] = {};

  // The last DOS date and time set on a file, and the file time they became.
  LastStamp<FILETIME> last_stamp_;
};

}  // namespace dos
