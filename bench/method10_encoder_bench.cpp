// Speed and packed size of the method 10 encoder on real files of this machine, beside deflate at
// level 6 (in process, the speed of `gzip -6`) and the sizes of `gzip -9` and `compress`.
//
// Counters of the method 10 runs: packed = packed bytes, ratio = packed / input, vs_gzip9 =
// packed / gzip -9's output, vs_compress = packed / compress's output (both programs' fixed
// header and trailer bytes left out; 0 where the program is missing). Files: SFX_BENCH_FILES
// (colon-separated paths) or a default set of text and binaries; a missing file is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/method10_encoder.h"
#include "sample_files.h"

#ifdef SFX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t FILE_LIMIT = 4u << 20;

struct Sample {
  std::string name;
  std::string path;
  Bytes bytes;
  double gzip9 = 0;     // deflate bytes of `gzip -9 -n`, less its 18 fixed bytes; 0 if unknown
  double compress = 0;  // bytes of `compress`, less its 3-byte header; 0 if unknown
};

std::vector<Sample>& samples() {
  static std::vector<Sample> list = [] {
    std::vector<Sample> found;
    for (SampleFile& file : load_sample_files(FILE_LIMIT)) {
      Sample sample{std::move(file.name), std::move(file.path), std::move(file.bytes)};
      sample.gzip9 = program_output_size("gzip -9 -n -c", sample.path, sample.bytes.size(), 18);
      sample.compress = program_output_size("compress -c", sample.path, sample.bytes.size(), 3);
      found.push_back(std::move(sample));
    }
    return found;
  }();
  return list;
}

void method10(benchmark::State& state, const Sample* sample) {
  std::size_t packed = 0;
  for (auto _ : state) {
    const Bytes out = method10_encode(sample->bytes);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample->bytes.size()));
  const double size = static_cast<double>(packed);
  state.counters["packed"] = size;
  state.counters["ratio"] = size / static_cast<double>(sample->bytes.size());
  state.counters["vs_gzip9"] = sample->gzip9 > 0 ? size / sample->gzip9 : 0;
  state.counters["vs_compress"] = sample->compress > 0 ? size / sample->compress : 0;
}

#ifdef SFX_HAVE_ZLIB
void deflate6(benchmark::State& state, const Sample* sample) {
  Bytes out(compressBound(static_cast<uLong>(sample->bytes.size())));
  uLongf packed = 0;
  for (auto _ : state) {
    packed = static_cast<uLongf>(out.size());
    compress2(out.data(), &packed, sample->bytes.data(), static_cast<uLong>(sample->bytes.size()),
              6);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample->bytes.size()));
  state.counters["packed"] = static_cast<double>(packed);
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(sample->bytes.size());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (const Sample& sample : samples()) {
    benchmark::RegisterBenchmark(("method10/" + sample.name).c_str(), method10, &sample)
        ->Unit(benchmark::kMillisecond);
#ifdef SFX_HAVE_ZLIB
    benchmark::RegisterBenchmark(("deflate6/" + sample.name).c_str(), deflate6, &sample)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
