// Sample files for the encoder benchmarks.
#include "sample_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::string> sample_paths() {
  std::vector<std::string> paths;
  if (const char* given = std::getenv("SFX_BENCH_FILES")) {
    const std::string all = given;
    // An unset end is clamped to the string's size, and empty pieces are dropped: "a::b" has size
    // 4, gives "a" and "b", and stops once start reaches 5.
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) paths.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    // A variable that is set but empty returns no paths here, not the default set.
    return paths;
  }
  return {"/usr/share/common-licenses/GPL-3",        "/usr/share/common-licenses/Apache-2.0",
          "/usr/share/doc/perl/copyright",           "/usr/include/stdlib.h",
          "/usr/share/doc/nettle-dev/nettle.html",   "/usr/bin/cmake",
          "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"};
}

}  // namespace

std::vector<SampleFile> load_sample_files(std::size_t limit) {
  std::vector<SampleFile> found;
  for (const std::string& path : sample_paths()) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    // A file that can't be opened reads as zero bytes, so this one test skips missing and empty
    // files alike.
    if (bytes.empty()) continue;
    // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
    found.push_back({path.substr(path.find_last_of('/') + 1), path, std::move(bytes)});
  }
  return found;
}

double program_output_size(const std::string& program, const std::string& path, std::size_t size,
                           unsigned long fixed) {
  // Cutting the input to `size` bytes makes the program pack the same prefix the benchmark holds.
  const std::string command =
      "head -c " + std::to_string(size) + " '" + path + "' | " + program + " 2>/dev/null | wc -c";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long bytes = 0;
  const bool ok = std::fscanf(pipe, "%lu", &bytes) == 1;
  pclose(pipe);
  // A missing program leaves wc counting 0; the comparison also keeps the unsigned subtraction
  // from wrapping.
  return ok && bytes > fixed ? static_cast<double>(bytes - fixed) : 0;
}
