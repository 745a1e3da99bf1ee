// The transfer loop's rules, written once for the extractor and the host tools: a member's packed
// data read in chunks as large as the input buffer; method 2 chunks written straight from it;
// methods 10 and 11 decoded through windows of at most 4096 bytes into the output buffer, which is
// written out whenever 500 bytes or fewer of it are free; the CRC-16 over every byte produced;
// and the ends of a member: its data ended, a decoder that makes no progress, or more output than
// unpacked_size (which ends it as damaged at once, so that a crafted member cannot fill the disk).
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/crc16.h"
#include "archive/methods.h"

// The output buffer is written out once this many bytes or fewer of it are free.
inline constexpr std::uint16_t FLUSH_THRESHOLD = 500;
// The most output space one decode call is given.
inline constexpr std::uint16_t LARGEST_WINDOW = 4096;
// The transfer buffers' sizes: multiples of 512 bytes from 1,024 to 65,024.
inline constexpr std::uint16_t SMALLEST_BUFFER_SIZE = 1024;
inline constexpr std::uint16_t LARGEST_BUFFER_SIZE = 65024;

struct TransferBuffers {
  std::uint8_t* input;
  std::uint16_t input_size;
  std::uint8_t* output;
  std::uint16_t output_size;
  std::uint8_t* work_area;  // WORK_AREA_SIZE bytes
};

// Where a member stands when its loop has ended.
struct TransferState {
  const std::uint8_t* source;  // the output source: the input buffer for method 2, else the output
  std::uint16_t output_used;   // bytes at its start not yet written: the last flush's
  std::uint16_t crc;           // CRC-16 of everything produced
  std::uint32_t produced_total;
  bool overrun;  // more bytes than unpacked_size came out
};

// A member that ended whole: no overrun, and the CRC of what it produced is the header's.
inline bool transfer_is_good(const TransferState& state, const MemberHeader& header) {
  return !state.overrun && state.crc == header.crc;
}

// Runs the data of the member described by header through the loop: method 2, or a packed method
// with its decoder (member_decoder). Returns 0 once the data has ended, the state telling the
// outcome, or the error code of the read or write that failed, which ends the loop at once.
//
// Io supplies:
//   std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done)
//       the member's packed data from where it stands, as a byte source reads
//       (archive/byte_source.h): 0 or a DOS error code; done < count only at the end of the file
//   std::uint16_t flush(const std::uint8_t* source, std::uint16_t& output_used)
//       writes the first output_used bytes of source: 0 with output_used reset, or an error code
//   void stepped(std::uint16_t consumed, std::uint32_t produced_total)
//       after every step, with the packed bytes it consumed and the bytes produced so far
template <class Io>
std::uint16_t run_transfer_loop(Io& io, const MemberHeader& header, const MemberDecoder& decoder,
                                const TransferBuffers& buffers, TransferState& state) {
  const std::uint32_t packed_size = header.packed_size;
  const std::uint32_t unpacked_size = header.unpacked_size;
  const bool stored = header.method == METHOD_STORED;
  std::uint8_t* const source = stored ? buffers.input : buffers.output;
  if (!stored) decoder.init(buffers.work_area);
  state = {source, 0, 0, 0, false};
  std::uint32_t packed_read = 0;

  bool finished = false;
  for (;;) {
    // Next chunk.
    const std::uint32_t packed_left = packed_size - packed_read;
    const std::uint16_t request = packed_left < buffers.input_size
                                      ? static_cast<std::uint16_t>(packed_left)
                                      : buffers.input_size;
    std::uint16_t chunk_remaining = 0;
    std::uint16_t error = io.read(buffers.input, request, chunk_remaining);
    if (error != 0) return error;
    packed_read += chunk_remaining;
    const std::uint16_t final = (chunk_remaining == 0 || packed_read == packed_size) ? 1 : 0;
    std::uint16_t input_offset = 0;

    for (;;) {
      std::uint16_t consumed = 0;
      std::uint16_t produced = 0;
      std::uint16_t call_output_offset = 0;
      if (stored) {
        // The chunk is the output, written straight from the input buffer.
        state.output_used = chunk_remaining;
        produced = consumed = chunk_remaining;
        error = io.flush(source, state.output_used);
        if (error != 0) return error;
        finished = final != 0;
      } else {
        auto free = static_cast<std::uint16_t>(buffers.output_size - state.output_used);
        if (free <= FLUSH_THRESHOLD) {
          error = io.flush(source, state.output_used);
          if (error != 0) return error;
          free = buffers.output_size;
        }
        const std::uint16_t window = free < LARGEST_WINDOW ? free : LARGEST_WINDOW;
        call_output_offset = state.output_used;
        consumed = chunk_remaining;
        produced = window;
        finished =
            decoder.decode(buffers.input + input_offset, consumed,
                           buffers.output + state.output_used, produced, buffers.work_area, final);
        // Never trust a count beyond what was offered.
        if (consumed > chunk_remaining) consumed = chunk_remaining;
        if (produced > window) produced = window;
        // A call that neither consumes nor produces would be repeated for ever: the member's data
        // has ended, and the CRC judges what was produced.
        if (!finished && consumed == 0 && produced == 0) finished = true;
        state.output_used = static_cast<std::uint16_t>(state.output_used + produced);
        input_offset = static_cast<std::uint16_t>(input_offset + consumed);
      }

      state.crc = crc16_update(state.crc, source + call_output_offset, produced);
      state.produced_total += produced;
      io.stepped(consumed, state.produced_total);
      if (state.produced_total > unpacked_size) {
        state.overrun = true;
        return 0;
      }
      if (finished) return 0;
      chunk_remaining = static_cast<std::uint16_t>(chunk_remaining - consumed);
      if (chunk_remaining == 0) break;
    }
  }
}
