// The round trip shared by both encoder fuzz targets: packed data from the encoder, decoded the
// way the transfer loop decodes it (chunks of the input, windows of 501 to 4096 bytes), must give
// back the input exactly, ending at the end of the packed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "decoders/decoder_call.h"

namespace fuzz {

[[noreturn]] inline void round_trip_fails(const char* what) {
  std::fprintf(stderr, "round trip: %s\n", what);
  std::abort();
}

// Decodes packed through windows and chunks whose sizes follow from seed, and compares with
// original.
inline void check_round_trip(DecoderInit* init, DecoderCall* decode,
                             std::span<const std::uint8_t> original,
                             const std::vector<std::uint8_t>& packed, std::uint32_t seed) {
  std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[WORK_AREA_SIZE]);
  init(work.get());
  std::vector<std::uint8_t> output;
  std::uint32_t x = seed | 1;
  auto draw = [&x](std::uint32_t span) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % span;
  };

  std::size_t position = 0;
  bool finished = false;
  std::size_t calls = 0;
  while (!finished) {
    if (++calls > 4 * (original.size() + packed.size()) + 16) round_trip_fails("no headway");
    const std::size_t left = packed.size() - position;
    const std::size_t chunk = std::min<std::size_t>(left, 1 + draw(1024));
    const std::uint16_t final = chunk == left ? 1 : 0;
    std::uint16_t consumed = static_cast<std::uint16_t>(chunk);
    const std::uint16_t window = static_cast<std::uint16_t>(501 + draw(4096 - 501 + 1));
    std::uint16_t produced = window;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[window]);
    finished = decode(packed.data() + position, consumed, out.get(), produced, work.get(), final);
    if (consumed > chunk || produced > window) round_trip_fails("counts beyond the call");
    output.insert(output.end(), out.get(), out.get() + produced);
    if (output.size() > original.size()) round_trip_fails("more output than the input");
    position += consumed;
  }
  if (output.size() != original.size() ||
      !std::equal(output.begin(), output.end(), original.begin())) {
    round_trip_fails("output differs from the input");
  }
  if (position != packed.size()) round_trip_fails("ended before the end of the packed data");
}

}  // namespace fuzz
