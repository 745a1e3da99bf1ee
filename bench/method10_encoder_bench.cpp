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

Bytes read_file(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

// Output size of `program` on the first `size` bytes of the file, less `fixed` bytes.
double program_size(const std::string& program, const std::string& path, std::size_t size,
                    unsigned long fixed) {
  const std::string command =
      "head -c " + std::to_string(size) + " '" + path + "' | " + program + " 2>/dev/null | wc -c";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long bytes = 0;
  const bool ok = std::fscanf(pipe, "%lu", &bytes) == 1;
  pclose(pipe);
  return ok && bytes > fixed ? static_cast<double>(bytes - fixed) : 0;
}

std::vector<Sample>& samples() {
  static std::vector<Sample> list = [] {
    std::vector<std::string> paths;
    if (const char* given = std::getenv("SFX_BENCH_FILES")) {
      const std::string all = given;
      for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        if (end > start) paths.push_back(all.substr(start, end - start));
        start = end + 1;
      }
    } else {
      paths = {"/usr/share/common-licenses/GPL-3",        "/usr/share/common-licenses/Apache-2.0",
               "/usr/share/doc/perl/copyright",           "/usr/include/stdlib.h",
               "/usr/share/doc/nettle-dev/nettle.html",   "/usr/bin/cmake",
               "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"};
    }
    std::vector<Sample> found;
    for (const std::string& path : paths) {
      Sample sample{path.substr(path.find_last_of('/') + 1), path, read_file(path, FILE_LIMIT)};
      if (sample.bytes.empty()) continue;
      sample.gzip9 = program_size("gzip -9 -n -c", path, sample.bytes.size(), 18);
      sample.compress = program_size("compress -c", path, sample.bytes.size(), 3);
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
