// Decoding a member's packed data the way the extractor's transfer loop does: the same chunks of
// packed data, the same output windows and flushes, the same end rules (a decoder that stops
// making progress, or output beyond unpacked_size, ends the member), and the CRC-16 over every
// byte produced.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "archive/archive_format.h"

struct DecodeResult {
  bool supported;          // the method is 2, 10 or 11 and its decoder is built in
  bool good;               // the CRC matches and no byte came beyond unpacked_size
  std::uint16_t crc;       // CRC-16 of what was produced
  std::uint32_t produced;  // bytes produced (at most unpacked_size + one window)
  bool overrun;            // more bytes than unpacked_size came out
};

// Hands produced bytes to the caller in the pieces the extractor writes them.
using OutputSink = std::function<void(std::span<const std::uint8_t>)>;

// Decodes the member described by header from data, the bytes of the file from its first data
// byte on (fewer than packed_size when the file ends early). sink (may be empty) receives the
// output of a good member and, for a damaged one, whatever was produced before the damage showed.
DecodeResult decode_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                           const OutputSink& sink);
