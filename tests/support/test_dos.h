// The host DOS services with the console captured, answers scripted, memory and version
// adjustable and faults injectable, for running the extractor's logic inside a test.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_dos.h"

// The arguments and program path, kept ahead of the host services that are built from them.
struct TestDosArguments {
  TestDosArguments(std::vector<std::string> args, std::string program_path);
  std::vector<std::string> args;
  std::string program_path;
  std::vector<const char*> arg_pointers;
};

class TestDos : private TestDosArguments, public dos::HostDos {
 public:
  // The services a fault can be injected into.
  enum class Call {
    make_directory,
    create_file,
    open_file,
    close_file,
    read_file,
    write_file,
    delete_file,
    seek,
    find_first,
    set_file_date_time,
    allocate,
    resize_program_block,
  };
  static constexpr int CALL_KINDS = 12;

  // args: the command-line arguments; program_path: the file the program opens as its own.
  // Installs itself as the services in use; the destructor closes every handle still open.
  explicit TestDos(std::vector<std::string> args = {}, std::string program_path = "");
  ~TestDos() override;

  std::string console;  // every byte written through write_char, echoes included
  std::string keys;     // what standard input delivers; after it, the end of input
  dos::Version version{5, 0};
  // Called before every service of the kinds above with the kind and its running index (from 0):
  // a nonzero result makes that call fail with that DOS error code.
  std::function<std::uint16_t(Call call, unsigned index)> fault;
  // Bytes the disk takes in total before writes go short.
  std::uint64_t write_capacity = UINT64_MAX;

  // Runs program_start() here and returns the exit code it ends with.
  int run();
  unsigned calls(Call call) const { return counts_[static_cast<int>(call)]; }

  std::uint8_t read_key_with_echo() override;
  void write_char(std::uint8_t c) override;
  dos::Version get_version() override { return version; }
  std::uint16_t make_directory(const char* path) override;
  std::uint16_t create_file(const char* path, std::uint16_t attribute,
                            dos::Handle& handle) override;
  std::uint16_t open_file(const char* path, std::uint8_t access, dos::Handle& handle) override;
  std::uint16_t close_file(dos::Handle handle) override;
  std::uint16_t read_file(dos::Handle handle, void* buffer, std::uint16_t count,
                          std::uint16_t& done) override;
  std::uint16_t write_file(dos::Handle handle, const void* buffer, std::uint16_t count,
                           std::uint16_t& done) override;
  std::uint16_t delete_file(const char* path) override;
  std::uint16_t discard_file(dos::Handle handle, const char* path) override;
  std::uint16_t seek(dos::Handle handle, dos::SeekOrigin origin, std::uint32_t distance,
                     std::uint32_t& position) override;
  std::uint16_t find_first(const char* path, std::uint16_t attributes) override;
  std::uint16_t set_file_date_time(dos::Handle handle, std::uint16_t date,
                                   std::uint16_t time) override;
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                         std::uint16_t& largest) override;
  std::uint16_t resize_program_block(std::uint16_t paragraphs) override;

 protected:
  void end_program(std::uint8_t exit_code) override;

 private:
  std::uint16_t check(Call call);

  std::vector<dos::Handle> open_handles_;
  unsigned counts_[CALL_KINDS] = {};
  std::size_t key_position_ = 0;
  std::jmp_buf end_;
  int exit_code_ = -1;
  bool running_ = false;
};
