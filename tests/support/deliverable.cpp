// Binding archives to the built image, the way the tool that appends archives does.
#include "tests/support/deliverable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "archive/archive_format.h"
#include "tests/support/paths.h"

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> bind_archive(const std::vector<std::uint8_t>& image,
                                       const std::vector<std::uint8_t>& archive,
                                       const std::string& self_name) {
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const auto at = std::search(image.begin(), image.end(), tag, tag + BINDING_TAG_SIZE);
  if (at == image.end()) throw std::runtime_error("image has no binding block");
  if (std::search(at + 1, image.end(), tag, tag + BINDING_TAG_SIZE) != image.end()) {
    throw std::runtime_error("image has more than one binding block");
  }
  std::vector<std::uint8_t> out = image;
  BindingBlock block;
  const std::size_t offset = static_cast<std::size_t>(at - image.begin());
  std::memcpy(&block, out.data() + offset, sizeof block);
  block.archive_offset = static_cast<std::uint32_t>(image.size());
  std::memset(block.self_name, 0, sizeof block.self_name);
  std::memcpy(block.self_name, self_name.data(), std::min(self_name.size(), SELF_NAME_SIZE));
  std::memcpy(out.data() + offset, &block, sizeof block);
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

void write_deliverable(const std::string& path, const std::vector<std::uint8_t>& archive,
                       const std::string& self_name) {
  write_file_bytes(path,
                   bind_archive(read_file_bytes(test_paths::extractor()), archive, self_name));
  ::chmod(path.c_str(), 0755);
}
