// Fuzz target: method 10 encoder and decoder, decode(encode(x)) == x for arbitrary x.
//
// Input: a mode byte, then the sample. With bit 7 of the mode set, (mode & 0x7F) x 256 bytes of
// noise drawn from the sample follow it, so that short inputs also fill the dictionary and reach
// the encoder's and the decoder's slot reclaiming.
#include <vector>

#include "decoders/method10.h"
#include "fuzz/roundtrip.h"
#include "packer/method10_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> input(data + 1, data + size);
  if (mode & 0x80) {
    std::uint32_t x = 2166136261u;
    for (std::uint8_t b : input) x = (x ^ b) * 16777619u;
    const std::size_t noise = static_cast<std::size_t>(mode & 0x7F) * 256;
    for (std::size_t i = 0; i < noise; ++i) {
      x = x * 1103515245u + 12345u;
      input.push_back(static_cast<std::uint8_t>(x >> 16));
    }
  }
  const std::vector<std::uint8_t> packed = method10_encode(input);
  fuzz::check_round_trip(method10_init, method10_decode, input, packed,
                         static_cast<std::uint32_t>(size * 2654435761u + mode));
  return 0;
}
