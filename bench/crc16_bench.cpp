// The member CRC over a full output buffer: the sliced form the extractor uses beside the plain
// one-lookup-per-byte form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/crc16.h"

namespace {

std::vector<std::uint8_t> buffer() {
  std::vector<std::uint8_t> data(65024);
  std::uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

template <std::uint16_t (*Update)(std::uint16_t, const std::uint8_t*, std::uint16_t)>
void BM_Crc16(benchmark::State& state) {
  const std::vector<std::uint8_t> data = buffer();
  std::uint16_t crc = 0;
  for (auto _ : state) {
    crc = Update(crc, data.data(), static_cast<std::uint16_t>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Crc16<crc16_update>)->Name("crc16_update/sliced");
BENCHMARK(BM_Crc16<crc16_update_bytewise>)->Name("crc16_update/bytewise");

}  // namespace

BENCHMARK_MAIN();
