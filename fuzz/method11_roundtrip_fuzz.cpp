// Fuzz target: method 11 encoder and decoder, decode(encode(x)) == x for arbitrary x, at the level
// the first byte selects.
#include "decoders/method11.h"
#include "fuzz/roundtrip.h"
#include "packer/method11_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int level = METHOD11_FASTEST + data[0] % 3;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  const std::vector<std::uint8_t> packed = method11_encode(input, level);
  fuzz::check_round_trip(method11_init, method11_decode, input, packed,
                         static_cast<std::uint32_t>(size * 2654435761u + data[0]));
  return 0;
}
