// The transfer loop on the host: packed data through a cursor, output to a sink.
#include "inspect/member_reader.h"

#include <memory>

#include "archive/methods.h"

namespace {

// The loop's surroundings: the member's data from a cursor, flushes handed to the sink.
struct SinkIo {
  SourceCursor& cursor;
  const OutputSink& sink;
  const ProgressCallback& progress;
  std::uint32_t unpacked_size;
  std::uint32_t consumed = 0;

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done) {
    return cursor.read(into, count, done);
  }
  std::uint16_t flush(const std::uint8_t* source, std::uint16_t& output_used) {
    // The span points into the loop's own buffer, so a sink that needs the bytes later must copy
    // them.
    if (sink && output_used != 0) sink({source, output_used});
    // Emptied even without a sink, since the loop goes on filling from this count.
    output_used = 0;
    return 0;
  }
  void stepped(std::uint16_t step_consumed, std::uint32_t produced_total) {
    consumed += step_consumed;
    if (progress) progress(produced_total, unpacked_size);
  }
};

}  // namespace

// Runs the transfer loop, then judges the whole member before the last window goes out: the bytes
// still held in state reach the sink only if the CRC and length are good, or deliver_damaged asks
// for them. A method without a decoder returns before anything is read.
DecodeResult decode_member(const ByteSource& file, const ListedMember& member,
                           const OutputSink& sink, const DecodeOptions& options) {
  const MemberHeader& header = member.header;
  DecodeResult result{false, false, 0, 0, false, 0};
  if (!method_is_handled(header.method)) return result;
  result.supported = true;

  const std::uint16_t input_size = options.input_buffer_size;
  const std::uint16_t output_size = options.output_buffer_size;
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[input_size]);
  std::unique_ptr<std::uint8_t[]> output;
  std::unique_ptr<std::uint8_t[]> work;
  // A stored member gets neither an output window nor a work area; both pointers stay null in
  // buffers.
  if (header.method != METHOD_STORED) {
    output.reset(new std::uint8_t[output_size]);
    work.reset(new std::uint8_t[WORK_AREA_SIZE]);
  }
  const TransferBuffers buffers = {input.get(), input_size, output.get(), output_size, work.get()};

  SourceCursor cursor(file, member.data_offset);
  SinkIo io = {cursor, sink, options.progress, header.unpacked_size, 0};
  TransferState state;
  const std::uint16_t error =
      run_transfer_loop(io, header, member_decoder(header.method), buffers, state);
  if (error != 0) throw InputError(cursor.failure_text());
  const bool good = transfer_is_good(state, header);
  if (good || options.deliver_damaged) {
    // flush sets the count it is given to 0, so it gets a copy.
    std::uint16_t left = state.output_used;
    io.flush(state.source, left);
  }
  result.good = good;
  result.crc = state.crc;
  result.produced = state.produced_total;
  result.overrun = state.overrun;
  result.consumed = io.consumed;
  return result;
}

DecodeResult decode_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                           const OutputSink& sink, const DecodeOptions& options) {
  // Only the header and offset are needed to decode. The temporary MemorySource lives until the
  // return expression is finished, so it outlasts the cursor that points to it.
  ListedMember member{};
  member.header = header;
  member.data_offset = 0;
  return decode_member(MemorySource(data), member, sink, options);
}
