// The transfer loop's decoding, without the console and the file: chunks of packed data in, output
// windows of at most 4096 bytes into an output buffer that is handed on once 500 bytes or fewer of
// it are free.
#include "packer/member_decoding.h"

#include <algorithm>
#include <memory>

#include "decoders/decoder_call.h"
#include "driver/extract.h"
#include "packer/member_crc.h"

namespace {

// The extractor's buffers at their largest.
constexpr std::uint32_t INPUT_BUFFER_SIZE = 65024;
constexpr std::uint32_t OUTPUT_BUFFER_SIZE = 65024;
constexpr std::uint32_t FLUSH_THRESHOLD = 500;
// Since a buffer with 500 bytes or fewer free is flushed first, a decoder gets a window of 501 to
// 4096 bytes.
constexpr std::uint32_t LARGEST_WINDOW = 4096;

void hand_on(const OutputSink& sink, const std::uint8_t* bytes, std::uint32_t count) {
  // Calling an empty std::function throws, so a caller without a sink is skipped here.
  if (sink && count != 0) sink({bytes, count});
}

}  // namespace

DecodeResult decode_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                           const OutputSink& sink) {
  DecodeResult result{false, false, 0, 0, false};
  const bool stored = header.method == METHOD_STORED;
  const MemberDecoder decoder = member_decoder(header.method);
  if (!stored && (decoder.init == nullptr || decoder.decode == nullptr)) return result;
  result.supported = true;

  const std::uint32_t packed_size = header.packed_size;
  const std::uint32_t unpacked_size = header.unpacked_size;
  std::unique_ptr<std::uint8_t[]> work;
  std::unique_ptr<std::uint8_t[]> output;
  if (!stored) {
    work = std::make_unique<std::uint8_t[]>(WORK_AREA_SIZE);
    output = std::make_unique<std::uint8_t[]>(OUTPUT_BUFFER_SIZE);
    // The work area is set up once and passed to every decode call, so init must come before the
    // loop and not be repeated per chunk.
    decoder.init(work.get());
  }

  std::uint32_t packed_read = 0;
  std::uint32_t output_used = 0;
  std::uint16_t crc = 0;
  bool finished = false;
  while (!finished && !result.overrun) {
    // Next chunk: what the extractor's read delivers, fewer bytes where the file ends.
    const std::uint32_t request = std::min(INPUT_BUFFER_SIZE, packed_size - packed_read);
    const std::size_t available = packed_read < data.size() ? data.size() - packed_read : 0;
    const std::uint32_t chunk_size =
        static_cast<std::uint32_t>(std::min<std::size_t>(request, available));
    const std::uint8_t* chunk = data.data() + std::min<std::size_t>(packed_read, data.size());
    packed_read += chunk_size;
    // With packed_size 100000 but only 70000 bytes of data, the chunks are 65024, 4976 and then 0;
    // only the empty one is final. Empty chunks also follow a fully consumed last chunk, so a
    // decoder can still deliver output it holds back.
    const std::uint16_t final = (chunk_size == 0 || packed_read == packed_size) ? 1 : 0;
    std::uint32_t chunk_remaining = chunk_size;
    std::uint32_t input_offset = 0;

    for (;;) {
      std::uint32_t consumed = 0;
      std::uint32_t produced = 0;
      const std::uint8_t* produced_at = nullptr;
      if (stored) {
        // A stored chunk is its own output and passes in one step, so neither buffer is needed.
        produced = consumed = chunk_remaining;
        produced_at = chunk;
        finished = final != 0;
      } else {
        std::uint32_t free = OUTPUT_BUFFER_SIZE - output_used;
        // Fifteen full windows use 61440 bytes, the next window is the remaining 3584, and the
        // call after that finds nothing free and flushes.
        if (free <= FLUSH_THRESHOLD) {
          hand_on(sink, output.get(), output_used);
          output_used = 0;
          free = OUTPUT_BUFFER_SIZE;
        }
        const std::uint32_t window = std::min(free, LARGEST_WINDOW);
        // Both counts fit in 16 bits, being at most 65024 and 4096. After the call they are read
        // as bytes consumed and produced.
        auto in_count = static_cast<std::uint16_t>(chunk_remaining);
        auto out_count = static_cast<std::uint16_t>(window);
        finished = decoder.decode(chunk + input_offset, in_count, output.get() + output_used,
                                  out_count, work.get(), final);
        // Clamping to what was offered keeps chunk_remaining from wrapping below zero and
        // output_used within the buffer.
        consumed = std::min<std::uint32_t>(in_count, chunk_remaining);
        produced = std::min<std::uint32_t>(out_count, window);
        // A call that neither consumes nor produces would be repeated for ever.
        if (!finished && consumed == 0 && produced == 0) finished = true;
        produced_at = output.get() + output_used;
        output_used += produced;
        input_offset += consumed;
      }

      // The CRC is taken window by window, before a later flush can reuse the buffer.
      crc = member_crc({produced_at, produced}, crc);
      if (stored) hand_on(sink, produced_at, produced);
      result.produced += produced;
      if (result.produced > unpacked_size) {
        result.overrun = true;
        break;
      }
      if (finished) break;
      chunk_remaining -= consumed;
      // Only a used-up chunk leads back to the outer loop; until then the decoder is called again
      // at input_offset.
      if (chunk_remaining == 0) break;
    }
  }

  result.crc = crc;
  result.good = !result.overrun && crc == header.crc;
  // The last partial buffer is held back until the CRC is known. Stored chunks have already gone
  // out.
  if (!stored && result.good) hand_on(sink, output.get(), output_used);
  return result;
}
