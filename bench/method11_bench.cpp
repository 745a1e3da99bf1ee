// Speed of the method 11 decoder driven as the transfer loop drives it (input in 64 KB chunks,
// windows of at most 4096 bytes in a 65,024-byte output buffer written out when 500 bytes or fewer
// are free), beside zlib's inflate on the same data at level 9, in MB/s of output (10^6 bytes).
//
// Data of this machine: text (the license texts and package copyright files, about 3 MB) and a
// binary (the first 3 MB of /usr/bin/cmake), each packed as one member by the method 11 encoder
// at its best level. SFX_BENCH_FILES (colon-separated paths) adds more files as data sets.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoders/decoder_call.h"
#include "decoders/method11.h"
#include "packer/method11_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t DATA_SIZE = 3u << 20;
constexpr std::size_t CHUNK = 65024;   // the largest input buffer
constexpr std::size_t BUFFER = 65024;  // the largest output buffer
constexpr std::size_t WINDOW = 4096;

Bytes read_file(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

Bytes text_data() {
  std::vector<std::string> paths;
  for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() &&
          (std::string(dir).ends_with("licenses") || name == "copyright")) {
        paths.push_back(entry.path().string());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  Bytes data;
  for (const std::string& path : paths) {
    const Bytes file = read_file(path, DATA_SIZE - data.size());
    data.insert(data.end(), file.begin(), file.end());
    if (data.size() >= DATA_SIZE) break;
  }
  return data;
}

struct DataSet {
  std::string name;
  Bytes original;
  Bytes method11;  // one member's packed data
  Bytes deflated;  // zlib stream at level 9
};

Bytes deflate9(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(size);
  if (compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
    std::abort();
  }
  packed.resize(size);
  return packed;
}

// Decodes a member as the transfer loop does; returns the bytes produced.
std::size_t decode_member(const Bytes& packed, void* work_area, std::uint8_t* buffer) {
  method11_init(work_area);
  std::size_t produced_total = 0;
  std::size_t used = 0;
  std::size_t read = 0;
  for (;;) {
    const std::size_t chunk = std::min(CHUNK, packed.size() - read);
    const std::uint8_t* input = packed.data() + read;
    read += chunk;
    const std::uint16_t final = read == packed.size() ? 1 : 0;
    std::size_t remaining = chunk;
    do {
      if (BUFFER - used <= 500) {
        benchmark::DoNotOptimize(buffer);
        used = 0;
      }
      std::uint16_t consumed = static_cast<std::uint16_t>(remaining);
      std::uint16_t produced = static_cast<std::uint16_t>(std::min(BUFFER - used, WINDOW));
      const bool finished =
          method11_decode(input, consumed, buffer + used, produced, work_area, final);
      used += produced;
      produced_total += produced;
      input += consumed;
      remaining -= consumed;
      if (finished) return produced_total;
    } while (remaining != 0);
  }
}

// Inflates a zlib stream with the same input chunks and either the same windows or one window
// of the whole buffer at a time.
std::size_t inflate_member(const Bytes& packed, std::uint8_t* buffer, std::size_t window) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) std::abort();
  std::size_t produced_total = 0;
  std::size_t used = 0;
  std::size_t read = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::size_t chunk = std::min(CHUNK, packed.size() - read);
    stream.next_in = const_cast<Bytef*>(packed.data() + read);
    stream.avail_in = static_cast<uInt>(chunk);
    read += chunk;
    do {
      if (BUFFER - used <= 500) {
        benchmark::DoNotOptimize(buffer);
        used = 0;
      }
      const std::size_t room = std::min(BUFFER - used, window);
      stream.next_out = buffer + used;
      stream.avail_out = static_cast<uInt>(room);
      result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) std::abort();
      const std::size_t produced = room - stream.avail_out;
      used += produced;
      produced_total += produced;
    } while (result != Z_STREAM_END && (stream.avail_in != 0 || stream.avail_out == 0));
  }
  inflateEnd(&stream);
  return produced_total;
}

void set_rate(benchmark::State& state, std::size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void method11_decoder(benchmark::State& state, const DataSet* data) {
  auto work_area = std::make_unique<std::uint16_t[]>(WORK_AREA_SIZE / 2);
  auto buffer = std::make_unique<std::uint8_t[]>(BUFFER);
  // A wrong result would make the figure meaningless: check it once.
  method11_init(work_area.get());
  Bytes check;
  {
    std::size_t read = 0;
    bool finished = false;
    while (!finished) {
      std::uint16_t consumed =
          static_cast<std::uint16_t>(std::min(CHUNK, data->method11.size() - read));
      std::uint16_t produced = WINDOW;
      finished = method11_decode(data->method11.data() + read, consumed, buffer.get(), produced,
                                 work_area.get(), read + consumed == data->method11.size());
      read += consumed;
      check.insert(check.end(), buffer.get(), buffer.get() + produced);
    }
  }
  if (check != data->original) {
    state.SkipWithError("method 11 decoder output differs from the original");
    return;
  }
  std::size_t produced = 0;
  for (auto _ : state) produced = decode_member(data->method11, work_area.get(), buffer.get());
  set_rate(state, produced);
  state.counters["ratio"] = static_cast<double>(data->method11.size()) / data->original.size();
}

void zlib_inflate(benchmark::State& state, const DataSet* data, std::size_t window) {
  auto buffer = std::make_unique<std::uint8_t[]>(BUFFER);
  std::size_t produced = 0;
  for (auto _ : state) produced = inflate_member(data->deflated, buffer.get(), window);
  if (produced != data->original.size()) state.SkipWithError("inflate produced the wrong size");
  set_rate(state, produced);
  state.counters["ratio"] = static_cast<double>(data->deflated.size()) / data->original.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<DataSet>> sets;
  const auto add = [&](std::string name, Bytes original) {
    if (original.empty()) return;
    auto set = std::make_unique<DataSet>();
    set->name = std::move(name);
    set->original = std::move(original);
    set->method11 = method11_encode(set->original, METHOD11_BEST);
    set->deflated = deflate9(set->original);
    sets.push_back(std::move(set));
  };
  add("text", text_data());
  add("cmake", read_file("/usr/bin/cmake", DATA_SIZE));
  if (const char* given = std::getenv("SFX_BENCH_FILES")) {
    std::string all = given;
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) {
        const std::string path = all.substr(start, end - start);
        add(path.substr(path.find_last_of('/') + 1), read_file(path, DATA_SIZE));
      }
      start = end + 1;
    }
  }
  for (const auto& set : sets) {
    benchmark::RegisterBenchmark(("method11_decode/" + set->name).c_str(), method11_decoder,
                                 set.get());
    benchmark::RegisterBenchmark(("zlib_inflate_4096/" + set->name).c_str(), zlib_inflate,
                                 set.get(), WINDOW);
    benchmark::RegisterBenchmark(("zlib_inflate_64k/" + set->name).c_str(), zlib_inflate, set.get(),
                                 BUFFER);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
