// TestDos: the host services with a scripted console and injectable faults.
#include "tests/support/test_dos.h"

#include <unistd.h>

#include <algorithm>

#include "driver/program.h"
#include "platform/staged_files.h"

// Runs the extractor inside the test process on top of the real host services. File and memory
// calls first go through check, which counts and records them and asks the fault hook for an error
// code; zero lets the call go on to HostDos. Successful opens are remembered by handle, so that
// later calls on the handle can be reported with their path. Keys come from a string, console
// output goes to one, and the program's end jumps back into run(). arg_pointers points into the
// strings of args, so args must not change afterwards.
TestDosArguments::TestDosArguments(std::vector<std::string> a, std::string path)
    : args(std::move(a)), program_path(std::move(path)) {
  for (const std::string& arg : args) arg_pointers.push_back(arg.c_str());
}

// HostDos receives pointers into the strings that TestDosArguments holds, so that base has to be
// constructed first. An empty program path is passed on as null.
TestDos::TestDos(std::vector<std::string> a, std::string path)
    : TestDosArguments(std::move(a), std::move(path)),
      dos::HostDos(static_cast<int>(arg_pointers.size()), arg_pointers.data(),
                   program_path.empty() ? nullptr : program_path.c_str()) {
  dos::install(this);
}

TestDos::~TestDos() {
  // Files still being written are removed by the host services.
  for (dos::Handle h : open_handles_) {
    if (!staged::owns(h)) ::close(h);
  }
  // The services must not stay installed once this object is gone.
  dos::install(nullptr);
}

int TestDos::run() {
  running_ = true;
  // setjmp returns 0 on the first pass and 1 when end_program jumps back, which skips the block.
  // The jump runs no destructors, so the frames it leaves must not hold objects that need them.
  // The exit code travels in a member because it has to survive the jump.
  if (setjmp(end_) == 0) {
    // As the host's entry starts the extractor: the command tail read once, its target handed to
    // the services.
    char target_dir[TARGET_DIR_SIZE];
    char target_word[TAIL_WORD_SIZE];
    if (!read_command_line(target_dir, target_word)) refuse_target_word(target_word);
    set_target_directory(target_dir);
    run_program(target_dir);
  }
  running_ = false;
  return exit_code_;
}

void TestDos::end_program(std::uint8_t exit_code) {
  exit_code_ = exit_code;
  // end_ is valid only while the frame of run() is live, which running_ tracks.
  if (running_) std::longjmp(end_, 1);
  std::_Exit(exit_code);  // terminate outside run(): nothing to return to
}

// Returns the error to inject, or 0 to go on. The access is recorded before the hook is asked, so
// refused calls appear in accesses too.
std::uint16_t TestDos::check(Call call, std::string path, std::uint32_t position,
                             unsigned opening) {
  ++counts_[static_cast<int>(call)];
  Access access{call, std::move(path), opening, position, 0};
  // Counts earlier accesses with the same call, path, opening and position: the first read at
  // position 0 of an opening has repeat 0, the next one there has 1. The key uses access.path
  // because path has been moved from.
  access.repeat = repeats_[{static_cast<int>(call), access.path, opening, position}]++;
  accesses.push_back(access);
  return fault ? fault(access) : 0;
}

// A handle that was never recorded as opened is reported with an empty path. Entries stay after a
// close and are replaced when the handle number is used again.
std::uint16_t TestDos::check_handle(Call call, dos::Handle handle, std::uint32_t position) {
  const auto file = handle_files_.find(handle);
  if (file == handle_files_.end()) return check(call, "", position);
  return check(call, file->second.first, position, file->second.second);
}

// Reads and writes are keyed on where in the file they start.
std::uint16_t TestDos::check_at_position(Call call, dos::Handle handle) {
  // The host's own idea of the position: files opened for reading are read at a position it keeps.
  std::uint32_t at = 0;
  // Calling HostDos directly keeps this query out of the records and away from the fault hook. A
  // distance of 0 from the current position moves nothing; if the query fails, position 0 is
  // reported.
  if (HostDos::seek(handle, dos::SeekOrigin::CURRENT, 0, at) != dos::OK) at = 0;
  return check_handle(call, handle, at);
}

// Creating and opening share one counter per path: a file created and then opened again has
// openings 0 and 1. A failed open uses up no number.
void TestDos::opened(dos::Handle handle, const char* path) {
  open_handles_.push_back(handle);
  handle_files_[handle] = {path, openings_[path]++};
}

std::uint8_t TestDos::read_key_with_echo() {
  if (key_position_ >= keys.size()) return dos::KEY_END_OF_INPUT;  // not echoed
  const auto key = static_cast<std::uint8_t>(keys[key_position_++]);
  write_char(key);
  return key;
}

void TestDos::write_char(std::uint8_t c) { console.push_back(static_cast<char>(c)); }

std::uint16_t TestDos::make_directory(const char* path) {
  if (const std::uint16_t e = check(Call::make_directory, path)) return e;
  return HostDos::make_directory(path);
}

std::uint16_t TestDos::create_file(const char* path, std::uint16_t attribute, dos::Handle& handle) {
  if (const std::uint16_t e = check(Call::create_file, path)) return e;
  const std::uint16_t e = HostDos::create_file(path, attribute, handle);
  if (e == 0) opened(handle, path);
  return e;
}

std::uint16_t TestDos::open_file(const char* path, std::uint8_t access, dos::Handle& handle) {
  if (const std::uint16_t e = check(Call::open_file, path)) return e;
  const std::uint16_t e = HostDos::open_file(path, access, handle);
  if (e == 0) opened(handle, path);
  return e;
}

// A close that fails still releases the handle, as it does on the host.
std::uint16_t TestDos::close_file(dos::Handle handle) {
  // An injected error does not stop the real close below, and it takes precedence over the host's
  // result.
  const std::uint16_t injected = check_handle(Call::close_file, handle);
  const std::uint16_t e = HostDos::close_file(handle);
  // Otherwise the destructor would close the number again, perhaps after it was given to another
  // file.
  std::erase(open_handles_, handle);
  return injected != 0 ? injected : e;
}

// Neither recorded nor open to injected faults, unlike close_file.
std::uint16_t TestDos::discard_file(dos::Handle handle, const char* path) {
  const std::uint16_t e = HostDos::discard_file(handle, path);
  std::erase(open_handles_, handle);
  return e;
}

std::uint16_t TestDos::read_file(dos::Handle handle, void* buffer, std::uint16_t count,
                                 std::uint16_t& done) {
  // An injected error leaves done and the buffer as they were.
  if (const std::uint16_t e = check_at_position(Call::read_file, handle)) return e;
  return HostDos::read_file(handle, buffer, count, done);
}

std::uint16_t TestDos::write_file(dos::Handle handle, const void* buffer, std::uint16_t count,
                                  std::uint16_t& done) {
  if (const std::uint16_t e = check_at_position(Call::write_file, handle)) return e;
  // Simulates a disk that fills up; handles 0 to 2 are the standard ones and use no space. With
  // 100 bytes of capacity left, a write of 4096 stores 100 and reports done = 100, a short count
  // instead of an error, as DOS does on a full disk. The cast is exact because the capacity is
  // below a 16-bit count here.
  if (handle > 2 && count > write_capacity) {
    const auto room = static_cast<std::uint16_t>(write_capacity);
    std::uint16_t e = HostDos::write_file(handle, buffer, room, done);
    if (room == 0) done = 0, e = 0;  // a write of nothing would cut the file instead
    write_capacity -= done;
    return e;
  }
  const std::uint16_t e = HostDos::write_file(handle, buffer, count, done);
  // UINT64_MAX stands for unlimited space and is never reduced.
  if (handle > 2 && write_capacity != UINT64_MAX) write_capacity -= done;
  return e;
}

std::uint16_t TestDos::delete_file(const char* path) {
  if (const std::uint16_t e = check(Call::delete_file, path)) return e;
  return HostDos::delete_file(path);
}

std::uint16_t TestDos::seek(dos::Handle handle, dos::SeekOrigin origin, std::uint32_t distance,
                            std::uint32_t& position) {
  // The recorded position is the distance as passed, not the resulting place in the file, and the
  // origin is not recorded.
  if (const std::uint16_t e = check_handle(Call::seek, handle, distance)) return e;
  return HostDos::seek(handle, origin, distance, position);
}

std::uint16_t TestDos::find_first(const char* path, std::uint16_t attributes) {
  if (const std::uint16_t e = check(Call::find_first, path)) return e;
  return HostDos::find_first(path, attributes);
}

std::uint16_t TestDos::set_file_date_time(dos::Handle handle, std::uint16_t date,
                                          std::uint16_t time) {
  if (const std::uint16_t e = check_handle(Call::set_file_date_time, handle)) return e;
  return HostDos::set_file_date_time(handle, date, time);
}

std::uint16_t TestDos::allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                                std::uint16_t& largest) {
  // There is no path here, so the requested paragraphs are recorded as the position, which lets a
  // fault be chosen by size. A refusal also reports a largest block of 0, leaving the caller no
  // smaller size to try.
  if (const std::uint16_t e = check(Call::allocate, "", paragraphs)) {
    largest = 0;
    return e;
  }
  return HostDos::allocate(paragraphs, block, largest);
}

std::uint16_t TestDos::resize_program_block(std::uint16_t paragraphs) {
  if (const std::uint16_t e = check(Call::resize_program_block, "", paragraphs)) return e;
  return HostDos::resize_program_block(paragraphs);
}
