// Decoding a member's packed data on the host with the extractor's own transfer loop
// (archive/transfer.h): the same chunks of packed data, the same output windows and flushes, the
// same ends (a decoder that stops making progress, or output beyond unpacked_size), the CRC-16 over
// every byte produced. The data is read from the file a chunk at a time. Each call has buffers of
// its own, so members may be decoded on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "archive/archive_format.h"
#include "archive/transfer.h"
#include "inspect/archive_reader.h"
#include "inspect/byte_source.h"

struct DecodeResult {
  bool supported;          // the method is 2 or has a built-in decoder
  bool good;               // the CRC matches and no byte came beyond unpacked_size
  std::uint16_t crc;       // CRC-16 of what was produced
  std::uint32_t produced;  // bytes produced (at most unpacked_size + one window)
  bool overrun;            // more bytes than unpacked_size came out
  std::uint32_t consumed;  // packed bytes taken (a decoder that ends early leaves some)
};

// Receives produced bytes in the pieces the extractor writes them: for a good member all of them,
// for a damaged one whatever was written before the damage showed (all it produced, with
// deliver_damaged).
using OutputSink = std::function<void(std::span<const std::uint8_t>)>;
// Told the bytes produced so far and the member's unpacked_size, after every step of the loop.
using ProgressCallback = std::function<void(std::uint32_t produced, std::uint32_t unpacked_size)>;

struct DecodeOptions {
  std::uint16_t input_buffer_size = LARGEST_BUFFER_SIZE;  // 1,024 to 65,024
  std::uint16_t output_buffer_size = LARGEST_BUFFER_SIZE;
  ProgressCallback progress;  // may be empty
  // The bytes of a damaged member are handed to the sink too, as far as the decoder went (the
  // extractor deletes them; `extract -p` writes them).
  bool deliver_damaged = false;
};

// Decodes member, whose data lies in file from member.data_offset on. sink may be empty.
// InputError when the file cannot be read.
DecodeResult decode_member(const ByteSource& file, const ListedMember& member,
                           const OutputSink& sink, const DecodeOptions& options = {});

// The same for a header and the file's bytes from its first data byte on (fewer than packed_size
// when the file ends early).
DecodeResult decode_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                           const OutputSink& sink, const DecodeOptions& options = {});
