// Packs a content set with the packer's archive writer (one member per file, no stored paths,
// the method chosen for every member) and binds the archive to the image.
#include "bench/e2e/deliverable.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/binder.h"

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MethodChoice method_choice(int method) {
  switch (method) {
    case 10:
      return MethodChoice::method10;
    case 11:
      return MethodChoice::method11;
    default:
      return MethodChoice::stored;
  }
}

}  // namespace

std::uint64_t write_bench_deliverable(const std::string& image_path, const ContentSet& content,
                                      int method, const std::string& path) {
  ArchiveWriter writer;
  for (const ContentFile& file : content.files) {
    NewMember member;
    member.name = file.name;
    member.date = (12 << 9) | (6 << 5) | 1;  // 1992-06-01
    member.time = 12 << 11;
    member.method = method_choice(method);
    writer.add(member, read_bytes(content.directory + "/" + file.name));
  }
  const std::vector<std::uint8_t> archive = writer.finish();
  const std::vector<std::uint8_t> deliverable =
      bind_deliverable(image_of(read_bytes(image_path)), archive, "BENCH.EXE");
  write_file_atomically(path, deliverable, 0755);
  return archive.size();
}
