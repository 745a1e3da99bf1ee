// The extraction run: memory plan, the own file, the pre-scan and the member loop.
#include "driver/run.h"

#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/transfer.h"
#include "decoders/method10.h"
#include "driver/binding.h"
#include "driver/console.h"
#include "driver/ext_records.h"
#include "driver/extract.h"
#include "driver/member_headers.h"
#include "driver/program.h"
#include "driver/run_state.h"
#include "platform/dos.h"
#include "platform/file_position.h"

namespace {

constexpr std::uint16_t PARAGRAPH = 16;
// Buffers come in steps of 32 paragraphs (512 bytes), from 64 to 4064 paragraphs.
constexpr std::uint16_t BUFFER_STEP = 32;
constexpr std::uint16_t BUFFER_MIN = SMALLEST_BUFFER_SIZE / PARAGRAPH;
#ifdef SFX_TINY_MEMORY
// Program, work area and both buffers share the program's 64 KB segment, from which the blocks are
// carved (start.cpp keeps all of it): nothing is kept back beside them, as the segment is the
// program's alone. The input buffer takes its 4,096 bytes first: a stored member is written
// straight from it, in writes of its size. The output buffer takes what is left, up to as much.
constexpr std::uint16_t BUFFER_RESERVE = 0;
constexpr std::uint16_t BUFFER_MAX = 256;
constexpr std::uint16_t INPUT_DIVISOR = 1;
#else
// Paragraphs of free memory left unallocated behind each buffer (6,000 bytes).
constexpr std::uint16_t BUFFER_RESERVE = 375;
constexpr std::uint16_t BUFFER_MAX = LARGEST_BUFFER_SIZE / PARAGRAPH;
// The input buffer takes at most half of the largest free block, the output buffer the rest.
constexpr std::uint16_t INPUT_DIVISOR = 2;
#endif

// Size of the u16 string count behind the empty string that ends the environment strings.
constexpr std::uint16_t ENV_COUNT_SIZE = 2;

}  // namespace

std::uint8_t* allocate_buffer(std::uint16_t divisor, std::uint16_t& size) {
  dos::Services& dos = dos::services();
  size = 0;
  std::uint8_t* block = nullptr;
  std::uint16_t largest = 0;
  // Conventional memory never has 0xFFFF free paragraphs: the call fails and names the largest
  // free block.
  dos.allocate(0xFFFF, block, largest);

  const std::uint16_t quota = static_cast<std::uint16_t>(largest / divisor);
  if (quota < BUFFER_RESERVE) {
    report_no_memory();
    return nullptr;
  }
  std::uint16_t paragraphs =
      static_cast<std::uint16_t>((quota - BUFFER_RESERVE) / BUFFER_STEP * BUFFER_STEP);
  if (paragraphs < BUFFER_MIN) {
    report_no_memory();
    return nullptr;
  }
  if (paragraphs > BUFFER_MAX) paragraphs = BUFFER_MAX;
  if (dos.allocate(paragraphs, block, largest) != dos::OK) {
    report_no_memory();
    return nullptr;
  }
  size = static_cast<std::uint16_t>(paragraphs * PARAGRAPH);
  return block;
}

const char* locate_self() {
  dos::Services& dos = dos::services();
  if (dos.get_version().major < 3) return bound_self_name();

  // The environment's strings end with an empty string; behind it come a u16 count and the full
  // path of the running program. An environment without strings starts with that empty string.
  const std::uint8_t* env = dos.get_environment();
  while (*env != 0) {
    while (*env != 0) ++env;
    ++env;
  }
  return reinterpret_cast<const char*>(env + 1 + ENV_COUNT_SIZE);
}

void run_extraction(const char* target_dir) {
  dos::Services& dos = dos::services();
  RunState& run = run_state;

  // One work area serves both packed methods: the size of the method 10 state, in paragraphs.
  const std::uint16_t work_paragraphs =
      static_cast<std::uint16_t>((method10_work_size() + PARAGRAPH - 1) / PARAGRAPH);
  std::uint16_t largest = 0;
  if (dos.allocate(work_paragraphs, run.work_area, largest) != dos::OK) {
    report_no_memory();
    return;
  }
  run.input_buffer = allocate_buffer(INPUT_DIVISOR, run.input_buffer_size);
  if (run.input_buffer_size == 0) return;
  run.output_buffer = allocate_buffer(1, run.output_buffer_size);
  if (run.output_buffer_size == 0) return;

  const char* self = locate_self();
  std::int32_t handle = open_for_reading(self);
  if (handle == NO_HANDLE) return;
  run.member_handle = static_cast<dos::Handle>(handle);
  const std::uint32_t archive_offset = bound_archive_offset();
  seek_to(run.member_handle, archive_offset);
  pre_scan();

  handle = open_for_reading(self);
  if (handle == NO_HANDLE) return;
  run.member_handle = static_cast<dos::Handle>(handle);

  // Whatever extract_member does with the member's data, the next header is sought behind it.
  std::uint32_t next_header_position = archive_offset;
  for (;;) {
    seek_to(run.member_handle, next_header_position);
    if (!read_member_header()) return;
    run.stored_path[0] = '\0';
    process_ext_records();
    next_header_position =
        forward_position(current_position(run.member_handle), run.member_header.packed_size);
    if (run_command == RUN_LIST) {
      list_member();
    } else {
      extract_member(target_dir);
    }
    if (run.exit_code >= EXIT_NO_MEMORY) return;
  }
}
