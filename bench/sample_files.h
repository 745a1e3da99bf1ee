// The real files of this machine that the encoder benchmarks pack, and the sizes other programs
// make of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SampleFile {
  std::string name;  // the file name, for the benchmark's label
  std::string path;
  std::vector<std::uint8_t> bytes;  // the first `limit` bytes of the file
};

// SFX_BENCH_FILES (colon-separated paths) or a default set of text and binaries, each cut to
// `limit` bytes; missing or empty files are skipped.
std::vector<SampleFile> load_sample_files(std::size_t limit);

// Output size of the shell command `program` on the first `size` bytes of the file, less `fixed`
// bytes of header and trailer; 0 when the program is missing.
double program_output_size(const std::string& program, const std::string& path, std::size_t size,
                           unsigned long fixed);
