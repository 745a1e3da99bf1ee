// Builds the demo deliverable: the extractor image with a small archive of stored members bound to
// it (a remark for the archive, a member in a stored directory, a member remark).
//   make_demo IMAGE OUTPUT
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "driver/crc16.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// Appends one header and then the text right behind it. Stored means the bytes go in unchanged, so
// both sizes are the text's length. The header starts zeroed and the copy stops one byte short of
// MEMBER_NAME_SIZE, so a short name is padded with NULs and a long one is cut.
void add_stored(Bytes& archive, const std::string& name, const std::string& text,
                std::uint16_t date, std::uint16_t time) {
  MemberHeader header{};
  header.marker = MEMBER_MARKER;
  header.method = METHOD_STORED;
  std::memcpy(header.name, name.data(), std::min(name.size(), MEMBER_NAME_SIZE - 1));
  header.packed_size = static_cast<std::uint32_t>(text.size());
  header.unpacked_size = static_cast<std::uint32_t>(text.size());
  header.date = date;
  header.time = time;
  std::uint16_t crc = 0;
  // The count handed to crc16_update is 16 bits wide, so longer text goes through in slices of at
  // most 65535 bytes, with the running value carried over. The large member takes three slices; an
  // empty text takes none and keeps a CRC of 0.
  for (std::size_t at = 0; at < text.size(); at += 0xFFFF) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size() - at, 0xFFFF));
    crc = crc16_update(crc, reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
  }
  header.crc = crc;
  append(archive, &header, sizeof header);
  append(archive, text.data(), text.size());
}

void add_record(Bytes& archive, std::uint8_t type, std::uint16_t entry, const std::string& data) {
  ExtRecordHeader header{};
  header.marker = RECORD_MARKER;
  header.type = type;
  header.entry = entry;
  header.length = static_cast<std::uint32_t>(data.size());
  append(archive, &header, sizeof header);
  append(archive, data.data(), data.size());
}

// Year since 1980 from bit 9, month from bit 5, day in the low five bits: 1 June 1992 gives 6144 +
// 192 + 1 = 0x18C1.
std::uint16_t dos_date(int y, int m, int d) {
  return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
// Seconds are kept in steps of two to fit five bits: 15:09:26 gives 30720 + 288 + 13 = 0x792D.
std::uint16_t dos_time(int h, int m, int s) {
  return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_demo IMAGE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const auto at = std::search(image.begin(), image.end(), tag, tag + BINDING_TAG_SIZE);
  // A file that could not be opened leaves the image empty and ends here too.
  if (image.empty() || at == image.end()) {
    std::fprintf(stderr, "make_demo: %s has no binding block\n", argv[1]);
    return 1;
  }

  std::string big;
  for (int line = 1; big.size() < 150000; ++line) {
    big += "Line " + std::to_string(line) + " of a stored member larger than one buffer.\r\n";
  }
  Bytes archive;
  add_stored(archive, "README.TXT", "This file came out of a self-extracting archive.\r\n",
             dos_date(1992, 6, 1), dos_time(12, 0, 0));
  add_stored(archive, "LARGE.TXT", big, dos_date(1993, 3, 14), dos_time(15, 9, 26));
  add_stored(archive, "EMPTY.DAT", "", dos_date(1994, 1, 1), dos_time(0, 0, 0));
  // The member list ends with a marker and METHOD_END alone, not a full header; the records follow
  // it.
  archive.push_back(MEMBER_MARKER);
  archive.push_back(METHOD_END);
  // Entry 0 is the archive itself; members count from 1, so 2 is LARGE.TXT and 3 is EMPTY.DAT.
  add_record(archive, RECORD_REMARK, 0, "Demo archive: three stored members.");
  add_record(archive, RECORD_STORED_PATH, 2, "DOCS\\LONG\\");
  add_record(archive, RECORD_REMARK, 3, "An empty member follows.");
  archive.push_back(RECORD_MARKER);
  archive.push_back(RECORD_END);

  BindingBlock block;
  const auto offset = static_cast<std::size_t>(at - image.begin());
  std::memcpy(&block, image.data() + offset, sizeof block);
  // The archive will start where the image ends now, so this size must be taken before the insert
  // below.
  block.archive_offset = static_cast<std::uint32_t>(image.size());
  std::memset(block.self_name, 0, sizeof block.self_name);
  std::memcpy(block.self_name, "DEMO.EXE", 8);
  std::memcpy(image.data() + offset, &block, sizeof block);
  image.insert(image.end(), archive.begin(), archive.end());

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.close();
  // Checked after close, so that a failure to flush the last buffered bytes is caught as well.
  if (!out) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", argv[2]);
    return 1;
  }
  ::chmod(argv[2], 0755);
  return 0;
}
