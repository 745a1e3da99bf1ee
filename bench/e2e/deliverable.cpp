// Packs a content set with the packer's encoders and binds the archive to the image: member
// headers with their packed data, the end marker and the final record.
#include "bench/e2e/deliverable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "archive/archive_format.h"
#include "driver/crc16.h"
#include "packer/method10_encoder.h"
#include "packer/method11_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t member_crc(const Bytes& data) {
  std::uint16_t crc = 0;
  for (std::size_t at = 0; at < data.size(); at += 0xFFFF) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(data.size() - at, 0xFFFF));
    crc = crc16_update(crc, data.data() + at, n);
  }
  return crc;
}

void append_member(Bytes& archive, const std::string& name, const Bytes& data, int method) {
  Bytes packed = method == METHOD_10   ? method10_encode(data)
                 : method == METHOD_11 ? method11_encode(data)
                                       : data;
  MemberHeader header{};
  header.marker = MEMBER_MARKER;
  header.method = static_cast<std::uint8_t>(method);
  std::memcpy(header.name, name.data(), std::min(name.size(), MEMBER_NAME_SIZE - 1));
  header.packed_size = static_cast<std::uint32_t>(packed.size());
  header.date = (12 << 9) | (6 << 5) | 1;  // 1992-06-01
  header.time = 12 << 11;
  header.crc = member_crc(data);
  header.unpacked_size = static_cast<std::uint32_t>(data.size());
  const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
  archive.insert(archive.end(), h, h + sizeof header);
  archive.insert(archive.end(), packed.begin(), packed.end());
}

}  // namespace

std::uint64_t write_bench_deliverable(const std::string& image_path, const ContentSet& content,
                                      int method, const std::string& path) {
  Bytes archive;
  for (const ContentFile& file : content.files) {
    append_member(archive, file.name, read_bytes(content.directory + "/" + file.name), method);
  }
  archive.push_back(MEMBER_MARKER);
  archive.push_back(METHOD_END);
  archive.push_back(RECORD_MARKER);
  archive.push_back(RECORD_END);

  Bytes image = read_bytes(image_path);
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const auto at = std::search(image.begin(), image.end(), tag, tag + BINDING_TAG_SIZE);
  if (at == image.end()) throw std::runtime_error(image_path + " has no binding block");
  BindingBlock block;
  const auto offset = static_cast<std::size_t>(at - image.begin());
  std::memcpy(&block, image.data() + offset, sizeof block);
  block.archive_offset = static_cast<std::uint32_t>(image.size());
  std::memset(block.self_name, 0, sizeof block.self_name);
  std::memcpy(block.self_name, "BENCH.EXE", 9);
  std::memcpy(image.data() + offset, &block, sizeof block);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  ::chmod(path.c_str(), 0755);
  return archive.size();
}
