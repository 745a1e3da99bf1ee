// The member CRC over a full input buffer (stored members) and over one decoder window (packed
// members): the form the extractor uses (folded where the processor has carry-less
// multiplication), the sliced form and the plain one-lookup-per-byte form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "archive/crc16.h"

namespace {

std::vector<std::uint8_t> buffer(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

template <std::uint16_t (*Update)(std::uint16_t, const std::uint8_t*, std::uint16_t)>
void BM_Crc16(benchmark::State& state) {
  const std::vector<std::uint8_t> data = buffer(static_cast<std::size_t>(state.range(0)));
  std::uint16_t crc = 0;
  for (auto _ : state) {
    crc = Update(crc, data.data(), static_cast<std::uint16_t>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Crc16<crc16_update>)->Name("crc16_update/fastest")->Arg(65024)->Arg(4096);
BENCHMARK(BM_Crc16<crc16_update_sliced>)->Name("crc16_update/sliced")->Arg(65024)->Arg(4096);
BENCHMARK(BM_Crc16<crc16_update_bytewise>)->Name("crc16_update/bytewise")->Arg(65024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
