// Method 10 decoding speed in MB/s of output, driven as the transfer loop drives it (64 KB input
// chunks, windows of at most 4096 bytes into a 65,024-byte output buffer flushed at 500 bytes or
// less free), beside `gzip -d` on the same data packed by `compress`, in the same run.
//
// The data: SFX_BENCH_DATA names a file, or else about 4 MB of this machine's files (C++ headers,
// licence texts and part of a program). Needs `compress` (Debian's ncompress) for the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/method10.h"
#include "packer/method10_encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t INPUT_CHUNK = 65024;
constexpr std::size_t OUTPUT_BUFFER = 65024;
constexpr std::size_t WINDOW = 4096;
constexpr std::size_t FLUSH_FREE = 500;

Bytes read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data;
  char buffer[65536];
  while (data.size() < limit && in.read(buffer, sizeof buffer).gcount() > 0) {
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(in.gcount()), limit - data.size());
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

// Regular files under a directory in name order, up to `limit` bytes in all.
void append_tree(Bytes& data, const fs::path& dir, std::size_t limit) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    if (data.size() >= limit) return;
    const Bytes part = read_file(f, limit - data.size());
    data.insert(data.end(), part.begin(), part.end());
  }
}

Bytes corpus() {
  if (const char* path = std::getenv("SFX_BENCH_DATA")) return read_file(path, SIZE_MAX);
  Bytes data;
  append_tree(data, "/usr/share/common-licenses", 256 << 10);
  append_tree(data, "/usr/include/c++", 3 << 20);
  const Bytes program = read_file("/usr/bin/cmake", 1 << 20);
  data.insert(data.end(), program.begin(), program.end());
  return data;
}

struct Fixture {
  Bytes original;
  Bytes packed;
  fs::path dir;
  fs::path compressed;  // empty when `compress` is missing
  bool ok = false;

  Fixture() {
    original = corpus();
    packed = method10_encode(original);
    dir = fs::temp_directory_path() / ("method10_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
      std::ofstream(dir / "data", std::ios::binary)
          .write(reinterpret_cast<const char*>(original.data()),
                 static_cast<std::streamsize>(original.size()));
    }
    const std::string command = "compress -c '" + (dir / "data").string() + "' > '" +
                                (dir / "data.Z").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0 && fs::file_size(dir / "data.Z") > 0) {
      compressed = dir / "data.Z";
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The transfer loop's calls; returns the bytes produced (the output is checked once).
template <DecoderCall Decode>
std::size_t transfer(const Bytes& packed, Bytes& output_buffer, Bytes& work, Bytes* copy) {
  method10_init(work.data());
  std::size_t produced_total = 0;
  std::size_t output_used = 0;
  std::size_t packed_read = 0;
  bool finished = false;
  while (!finished) {
    const std::size_t chunk = std::min(INPUT_CHUNK, packed.size() - packed_read);
    const std::uint8_t* input = packed.data() + packed_read;
    packed_read += chunk;
    const std::uint16_t final = packed_read == packed.size() ? 1 : 0;
    std::size_t remaining = chunk;
    do {
      if (OUTPUT_BUFFER - output_used <= FLUSH_FREE) {
        if (copy)
          copy->insert(copy->end(), output_buffer.begin(), output_buffer.begin() + output_used);
        output_used = 0;
      }
      auto consumed = static_cast<std::uint16_t>(remaining);
      auto produced = static_cast<std::uint16_t>(std::min(OUTPUT_BUFFER - output_used, WINDOW));
      finished =
          Decode(input, consumed, output_buffer.data() + output_used, produced, work.data(), final);
      output_used += produced;
      produced_total += produced;
      input += consumed;
      remaining -= consumed;
    } while (!finished && remaining > 0);
  }
  if (copy) copy->insert(copy->end(), output_buffer.begin(), output_buffer.begin() + output_used);
  return produced_total;
}

template <DecoderCall Decode>
void decode_benchmark(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes output_buffer(OUTPUT_BUFFER);
  Bytes work(WORK_AREA_SIZE);
  Bytes check;
  transfer<Decode>(f.packed, output_buffer, work, &check);
  if (check != f.original) {
    state.SkipWithError("decoded data differs from the original");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(transfer<Decode>(f.packed, output_buffer, work, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.original.size()));
  state.counters["input_MB"] = static_cast<double>(f.original.size()) / 1e6;
  state.counters["packed_pct"] =
      100.0 * static_cast<double>(f.packed.size()) / static_cast<double>(f.original.size());
}

void BM_Method10Decode(benchmark::State& state) { decode_benchmark<method10_decode>(state); }
void BM_Method10DecodePlain(benchmark::State& state) {
  decode_benchmark<method10_decode_plain>(state);
}

// The peer: gzip reading the compress output, its output thrown away. Process start included.
void BM_GzipDecodeCompressed(benchmark::State& state) {
  const Fixture& f = fixture();
  if (f.compressed.empty()) {
    state.SkipWithError("`compress` is missing (Debian package ncompress)");
    return;
  }
  const std::string command = "gzip -d -c '" + f.compressed.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("gzip -d failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.original.size()));
  state.counters["input_MB"] = static_cast<double>(f.original.size()) / 1e6;
  state.counters["packed_pct"] = 100.0 * static_cast<double>(fs::file_size(f.compressed)) /
                                 static_cast<double>(f.original.size());
}

}  // namespace

BENCHMARK(BM_Method10Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method10DecodePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDecodeCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
