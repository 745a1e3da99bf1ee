// The host DOS services with the console captured, answers scripted, memory and version
// adjustable and faults injectable, for running the extractor's logic inside a test.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/host_dos.h"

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

  // A call of the kinds above as faults are keyed: what it reads, writes or names, and where, so
  // that a fault lands on the same data however the calls around it are ordered.
  struct Access {
    Call call = Call::read_file;
    // The DOS path the call names, or the one its handle was opened or created with.
    std::string path;
    // Calls on a handle: which opening (or creation) of that path the handle came from, from 0.
    unsigned opening = 0;
    // Reads and writes: the file position they start at; seeks: the distance asked; allocations
    // and resizes: the paragraphs asked. 0 for the rest.
    std::uint32_t position = 0;
    // How many calls before this one had the same call, path, opening and position.
    unsigned repeat = 0;
    bool operator==(const Access&) const = default;
  };
  using Fault = std::function<std::uint16_t(const Access&)>;
  // A fault that makes the one call equal to `what` fail with code.
  static Fault fail_at(const Access& what, std::uint16_t code) {
    return [=](const Access& access) -> std::uint16_t { return access == what ? code : 0; };
  }
  // A fault that makes every call of a kind fail with code.
  static Fault fail_every(Call call, std::uint16_t code) {
    return [=](const Access& access) -> std::uint16_t { return access.call == call ? code : 0; };
  }

  std::string console;  // every byte written through write_char, echoes included
  std::string keys;     // what standard input delivers; after it, the end of input
  dos::Version version{5, 0};
  // Called before every service of the kinds above: a nonzero result makes that call fail with
  // that DOS error code.
  Fault fault;
  // Every call of the kinds above so far, in order: where a test finds the calls to fault.
  std::vector<Access> accesses;
  // Bytes the disk takes in total before writes go short.
  std::uint64_t write_capacity = UINT64_MAX;

  // Runs the extractor here and returns the exit code it ends with.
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
  std::uint16_t check(Call call, std::string path = "", std::uint32_t position = 0,
                      unsigned opening = 0);
  std::uint16_t check_handle(Call call, dos::Handle handle, std::uint32_t position = 0);
  std::uint16_t check_at_position(Call call, dos::Handle handle);
  void opened(dos::Handle handle, const char* path);

  std::vector<dos::Handle> open_handles_;
  // The path and opening of each handle this double has seen opened or created.
  std::map<dos::Handle, std::pair<std::string, unsigned>> handle_files_;
  std::map<std::string, unsigned> openings_;
  std::map<std::tuple<int, std::string, unsigned, std::uint32_t>, unsigned> repeats_;
  unsigned counts_[CALL_KINDS] = {};
  std::size_t key_position_ = 0;
  std::jmp_buf end_;
  int exit_code_ = -1;
  bool running_ = false;
};
