// Fuzz target: method 10 encoder and decoder, decode(encode(x)) == x for arbitrary x.
#include "decoders/method10.h"
#include "fuzz/roundtrip.h"
#include "packer/method10_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::vector<std::uint8_t> packed = method10_encode(input);
  fuzz::check_round_trip(method10_init, method10_decode, input, packed,
                         static_cast<std::uint32_t>(size * 2654435761u));
  return 0;
}
