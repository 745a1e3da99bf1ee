// The extractor's transfer of a member (the loop itself is archive/transfer.h): packed data from
// member_handle, output to target_handle, the bar on the console, the CRC's verdict and the last
// flush.
#include "archive/transfer.h"

#include "archive/methods.h"
#include "driver/console.h"
#include "driver/extract.h"
#include "driver/program.h"
#include "driver/run_state.h"
#include "platform/dos.h"

namespace {

constexpr std::uint8_t LIGHT_SHADE = 0xB0;
constexpr std::uint8_t BACKSPACE = 0x08;

void print_repeated(std::uint8_t c, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) print_char(c);
}

// The member's data from member_handle, the output into target_handle, the bar on the console.
struct MemberIo {
  std::uint32_t unpacked_size;
  std::uint16_t cells_drawn;

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done) {
    return dos::services().read_file(run_state.member_handle, into, count, done);
  }
  std::uint16_t flush(const std::uint8_t* source, std::uint16_t& output_used) {
    return flush_output(source, output_used);
  }
  void stepped(std::uint16_t, std::uint32_t produced_total) {
    advance_progress_bar(produced_total, unpacked_size, BAR_WIDTH, &cells_drawn);
  }
};

}  // namespace

std::uint16_t flush_output(const std::uint8_t* source, std::uint16_t& output_used) {
  if (output_used == 0) return dos::OK;
  if (run_command == RUN_TEST) {
    output_used = 0;  // a test writes nothing
    return dos::OK;
  }
  std::uint16_t written = 0;
  const std::uint16_t error =
      dos::services().write_file(run_state.target_handle, source, output_used, written);
  if (error != dos::OK) return error;
  if (written < output_used) return ERROR_SHORT_WRITE;
  output_used = 0;
  return dos::OK;
}

std::uint16_t transfer_member(const MemberDecoder& decoder) {
  RunState& run = run_state;
  const MemberHeader& header = run.member_header;

  // The empty bar, the cursor back on its first cell.
  print_char(' ');
  print_repeated(LIGHT_SHADE, BAR_WIDTH);
  print_repeated(BACKSPACE, BAR_WIDTH);

  MemberIo io = {header.unpacked_size, 0};
  const TransferBuffers buffers = {run.input_buffer, run.input_buffer_size, run.output_buffer,
                                   run.output_buffer_size, run.work_area};
  TransferState state;
  std::uint16_t error = run_transfer_loop(io, header, decoder, buffers, state);
  if (error != dos::OK) {
    report_dos_error(error);  // behind the cells drawn so far
    return 0;
  }

  print_repeated(BACKSPACE, io.cells_drawn);
  if (!transfer_is_good(state, header)) {
    print_line(MSG_CRC_MISMATCH);
    if (run.exit_code == EXIT_SUCCESS_CODE) run.exit_code = EXIT_CRC_MISMATCH;
    return 0;
  }
  error = flush_output(state.source, state.output_used);
  if (error != dos::OK) {
    report_dos_error(error);
    return 0;
  }
  print_line(MSG_FINISHED);
  return 1;
}
