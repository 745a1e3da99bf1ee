// Binding archives to the built image with the packer's binder.
#include "tests/support/deliverable.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "packer/binder.h"
#include "tests/support/paths.h"

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Without this check a missing file would look like an empty one.
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // An existing file is replaced as a whole, so no old bytes remain behind shorter content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> bind_archive(const std::vector<std::uint8_t>& image,
                                       const std::vector<std::uint8_t>& archive,
                                       const std::string& self_name) {
  // Binding goes through the packer's own code, so a change to the binding layout there reaches
  // the test deliverables without a second copy to update here.
  return bind_deliverable(image_of(image), archive, self_name);
}

void write_deliverable(const std::string& path, const std::vector<std::uint8_t>& archive,
                       const std::string& self_name) {
  // The extractor is read anew on each call. The execute permission must be set afterwards,
  // because a file created through ofstream does not get it.
  write_file_bytes(path,
                   bind_archive(read_file_bytes(test_paths::extractor()), archive, self_name));
  ::chmod(path.c_str(), 0755);
}
