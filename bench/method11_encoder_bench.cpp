// Speed and packed size of the method 11 encoder at each level on real files of this machine,
// beside deflate at levels 6 and 9 (in process) and the gzip program's -9 size.
//
// Counters: packed = packed bytes, ratio = packed / input, vs_gzip9 = packed / gzip -9's output
// (less gzip's fixed 18 bytes of header and trailer). Files: SFX_BENCH_FILES (colon-separated
// paths) or a default set of text and binaries; a missing file is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/method11_encoder.h"
#include "sample_files.h"

#ifdef SFX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
  std::string name;
  std::string path;
  Bytes bytes;
  double gzip9 = 0;  // deflate bytes of `gzip -9`, 0 if unknown
};

constexpr std::size_t BINARY_LIMIT = 4u << 20;

std::vector<Sample>& samples() {
  static std::vector<Sample> list = [] {
    std::vector<Sample> found;
    for (SampleFile& file : load_sample_files(BINARY_LIMIT)) {
      Sample sample{std::move(file.name), std::move(file.path), std::move(file.bytes)};
      sample.gzip9 = program_output_size("gzip -9 -n -c", sample.path, sample.bytes.size(), 18);
      found.push_back(std::move(sample));
    }
    return found;
  }();
  return list;
}

void report(benchmark::State& state, const Sample& sample, std::size_t packed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes.size()));
  state.counters["packed"] = static_cast<double>(packed);
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(sample.bytes.size());
  if (sample.gzip9 > 0) state.counters["vs_gzip9"] = static_cast<double>(packed) / sample.gzip9;
}

void method11(benchmark::State& state, std::size_t index, int level) {
  const Sample& sample = samples()[index];
  std::size_t packed = 0;
  for (auto _ : state) {
    const Bytes out = method11_encode(sample.bytes, level);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, sample, packed);
}

#ifdef SFX_HAVE_ZLIB
// Raw deflate with gzip's window and memory settings at `level`.
void deflate_peer(benchmark::State& state, std::size_t index, int level) {
  const Sample& sample = samples()[index];
  Bytes out(compressBound(static_cast<uLong>(sample.bytes.size())) + 64);
  std::size_t packed = 0;
  for (auto _ : state) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(sample.bytes.data());
    stream.avail_in = static_cast<uInt>(sample.bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    packed = stream.total_out;
    deflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, sample, packed);
}
#endif

const bool registered = [] {
  for (std::size_t i = 0; i < samples().size(); ++i) {
    const std::string& name = samples()[i].name;
    for (int level = METHOD11_FASTEST; level <= METHOD11_BEST; ++level) {
      benchmark::RegisterBenchmark(("method11/level" + std::to_string(level) + "/" + name).c_str(),
                                   method11, i, level)
          ->Unit(benchmark::kMillisecond);
    }
#ifdef SFX_HAVE_ZLIB
    for (int level : {6, 9}) {
      benchmark::RegisterBenchmark(("deflate/level" + std::to_string(level) + "/" + name).c_str(),
                                   deflate_peer, i, level)
          ->Unit(benchmark::kMillisecond);
    }
#endif
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
