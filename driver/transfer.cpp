// The transfer loop: packed data read in chunks, copied (method 2) or decoded through windows of
// at most 4096 bytes (methods 10 and 11), written out, checked by CRC-16 and shown by the bar.
#include "decoders/method10.h"
#include "decoders/method11.h"
#include "driver/console.h"
#include "driver/crc16.h"
#include "driver/extract.h"
#include "driver/run_state.h"
#include "platform/dos.h"

namespace {

constexpr std::uint8_t LIGHT_SHADE = 0xB0;
constexpr std::uint8_t BACKSPACE = 0x08;
// The output buffer is written out once this many bytes or fewer of it are free.
constexpr std::uint16_t FLUSH_THRESHOLD = 500;
constexpr std::uint16_t LARGEST_WINDOW = 4096;

#ifdef SFX_PLAIN_DECODERS
// The decoders' plain machines alone, for an image too small to hold their fast loops.
MemberDecoder method10_decoder = {method10_init, method10_decode_plain};
MemberDecoder method11_decoder = {method11_init, method11_decode_plain};
#else
MemberDecoder method10_decoder = {method10_init, method10_decode};
MemberDecoder method11_decoder = {method11_init, method11_decode};
#endif

void print_repeated(std::uint8_t c, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) print_char(c);
}

}  // namespace

MemberDecoder member_decoder(std::uint8_t method) {
  if (method == METHOD_10) return method10_decoder;
  if (method == METHOD_11) return method11_decoder;
  return {nullptr, nullptr};
}

void set_member_decoder(std::uint8_t method, MemberDecoder decoder) {
  if (method == METHOD_10) method10_decoder = decoder;
  if (method == METHOD_11) method11_decoder = decoder;
}

std::uint16_t flush_output(const std::uint8_t* source, std::uint16_t& output_used) {
  if (output_used == 0) return dos::OK;
  std::uint16_t written = 0;
  const std::uint16_t error =
      dos::services().write_file(run_state.target_handle, source, output_used, written);
  if (error != dos::OK) return error;
  if (written < output_used) return ERROR_SHORT_WRITE;
  output_used = 0;
  return dos::OK;
}

std::uint16_t transfer_member() {
  dos::Services& dos = dos::services();
  RunState& run = run_state;
  const MemberHeader& header = run.member_header;
  const std::uint32_t packed_size = header.packed_size;
  const std::uint32_t unpacked_size = header.unpacked_size;

  // The empty bar, the cursor back on its first cell.
  print_char(' ');
  print_repeated(LIGHT_SHADE, BAR_WIDTH);
  print_repeated(BACKSPACE, BAR_WIDTH);

  std::uint16_t cells_drawn = 0;
  std::uint16_t crc = 0;
  std::uint32_t packed_read = 0;
  std::uint32_t produced_total = 0;

  const bool stored = header.method == METHOD_STORED;
  const MemberDecoder decoder = member_decoder(header.method);
  std::uint8_t* const source = stored ? run.input_buffer : run.output_buffer;
  if (!stored) decoder.init(run.work_area);
  std::uint16_t output_used = 0;

  // A member producing more than its unpacked_size is damaged: it ends as a CRC mismatch at once,
  // so that a crafted member cannot fill the disk.
  bool overrun = false;
  bool finished = false;
  while (!finished && !overrun) {
    // Next chunk.
    const std::uint32_t packed_left = packed_size - packed_read;
    const std::uint16_t request = packed_left < run.input_buffer_size
                                      ? static_cast<std::uint16_t>(packed_left)
                                      : run.input_buffer_size;
    std::uint16_t chunk_remaining = 0;
    std::uint16_t error =
        dos.read_file(run.member_handle, run.input_buffer, request, chunk_remaining);
    if (error != dos::OK) {
      report_dos_error(error);
      return 0;
    }
    packed_read += chunk_remaining;
    const std::uint16_t final = (chunk_remaining == 0 || packed_read == packed_size) ? 1 : 0;
    std::uint16_t input_offset = 0;

    for (;;) {
      std::uint16_t consumed = 0;
      std::uint16_t produced = 0;
      std::uint16_t call_output_offset = 0;
      if (stored) {
        // The chunk is the output, written straight from the input buffer.
        output_used = chunk_remaining;
        produced = consumed = chunk_remaining;
        error = flush_output(source, output_used);
        if (error != dos::OK) {
          report_dos_error(error);
          return 0;
        }
        finished = final != 0;
      } else {
        std::uint16_t free = static_cast<std::uint16_t>(run.output_buffer_size - output_used);
        if (free <= FLUSH_THRESHOLD) {
          error = flush_output(source, output_used);
          if (error != dos::OK) {
            report_dos_error(error);
            return 0;
          }
          free = run.output_buffer_size;
        }
        const std::uint16_t window = free < LARGEST_WINDOW ? free : LARGEST_WINDOW;
        call_output_offset = output_used;
        consumed = chunk_remaining;
        produced = window;
        finished = decoder.decode(run.input_buffer + input_offset, consumed,
                                  run.output_buffer + output_used, produced, run.work_area, final);
        // Never trust a count beyond what was offered.
        if (consumed > chunk_remaining) consumed = chunk_remaining;
        if (produced > window) produced = window;
        // A call that neither consumes nor produces would be repeated for ever: the member's data
        // has ended, and the CRC judges what was produced.
        if (!finished && consumed == 0 && produced == 0) finished = true;
        output_used = static_cast<std::uint16_t>(output_used + produced);
        input_offset = static_cast<std::uint16_t>(input_offset + consumed);
      }

      crc = crc16_update(crc, source + call_output_offset, produced);
      produced_total += produced;
      advance_progress_bar(produced_total, unpacked_size, BAR_WIDTH, &cells_drawn);
      if (produced_total > unpacked_size) {
        overrun = true;
        break;
      }
      if (finished) break;
      chunk_remaining = static_cast<std::uint16_t>(chunk_remaining - consumed);
      if (chunk_remaining == 0) break;
    }
  }

  print_repeated(BACKSPACE, cells_drawn);
  if (overrun || crc != header.crc) {
    print_line(MSG_CRC_MISMATCH);
    if (run.exit_code == EXIT_SUCCESS_CODE) run.exit_code = EXIT_CRC_MISMATCH;
    return 0;
  }
  const std::uint16_t error = flush_output(source, output_used);
  if (error != dos::OK) {
    report_dos_error(error);
    return 0;
  }
  print_line(MSG_FINISHED);
  return 1;
}
