// The methods an archive's members may use that are read here: the one list of them, for the
// extractor and the host tools alike. Method 2 is stored; 10 and 11 each have a decoder.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "decoders/decoder_call.h"

struct MemberDecoder {
  DecoderInit* init;
  DecoderCall* decode;
};

// The decoder of a packed method (10, 11), or nulls when none is built in.
MemberDecoder member_decoder(std::uint8_t method);

// Method 2, or a method with a built-in decoder.
inline bool method_is_handled(std::uint8_t method) {
  if (method == METHOD_STORED) return true;
  const MemberDecoder decoder = member_decoder(method);
  return decoder.init != nullptr && decoder.decode != nullptr;
}
