// Recognising deliverables and bare archives.
#include "inspect/container.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Decides what a file is by trying tests in a fixed order: a member marker in the first byte, then
// a usable binding block, then the DOS fields of an MZ image, then the ELF magic. The first test
// that applies gives a Container or throws ContainerError, and a file that meets none of them
// counts as a bare archive. Reads go through ByteSource in small pieces or search blocks, and
// nothing is kept between calls. The span overloads wrap the bytes in a MemorySource and take the
// same path.
constexpr std::size_t MZ_HEADER_MIN = 0x1C;
constexpr std::uint32_t PAGE_SIZE = 512;
constexpr std::uint32_t DOS_BINDING_END = DOS_IMAGE_SELF_NAME_FIELD + SELF_NAME_SIZE;
// The tag search reads the file in blocks this large, each overlapping the one before by the
// tag's length less one, so that a tag across two blocks is found.
constexpr std::size_t TAG_SEARCH_BLOCK = 1 << 20;

// count bytes at `at`, fewer where the file ends.
std::vector<std::uint8_t> bytes_at(const ByteSource& file, std::uint64_t at, std::size_t count) {
  // The buffer starts at the full count and is cut to what was read, so callers learn of a short
  // file from size() and must check it before indexing.
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  if (const int error = file.read_at(at, bytes.data(), count, done); error != 0) {
    throw InputError("cannot read " + file.name() + ": " + std::strerror(error));
  }
  bytes.resize(done);
  return bytes;
}

// Little-endian: bytes 0x34 0x12 give 0x1234. Both bytes must exist, as nothing is checked here.
std::uint32_t u16_in(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32_at(const ByteSource& file, std::uint64_t at) {
  const std::vector<std::uint8_t> bytes = bytes_at(file, at, 4);
  // A value cut off by the end of the file reads as 0, which is_dos_deliverable can't mistake for
  // an image size, since it requires at least DOS_BINDING_END.
  if (bytes.size() < 4) return 0;
  return u16_in(bytes, 0) | (u16_in(bytes, 2) << 16);
}

// The name may fill the whole field without a NUL, so the length is bounded by SELF_NAME_SIZE.
std::string name_in(const char* field) {
  std::size_t n = 0;
  while (n < SELF_NAME_SIZE && field[n] != '\0') ++n;
  return std::string(field, n);
}

bool is_elf(const ByteSource& file) {
  const std::vector<std::uint8_t> magic = bytes_at(file, 0, 4);
  return magic.size() == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
         magic[3] == 'F';
}

}  // namespace

void for_each_binding_tag(const ByteSource& file,
                          const std::function<bool(std::uint64_t at)>& found) {
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const std::boyer_moore_horspool_searcher searcher(tag, tag + BINDING_TAG_SIZE);
  std::vector<std::uint8_t> block(TAG_SEARCH_BLOCK);
  for (std::uint64_t block_start = 0; block_start < file.size();) {
    std::size_t got = 0;
    if (const int error = file.read_at(block_start, block.data(), block.size(), got); error != 0) {
      throw InputError("cannot read " + file.name() + ": " + std::strerror(error));
    }
    if (got < BINDING_TAG_SIZE) return;
    for (auto from = block.begin();;) {
      const auto at = std::search(from, block.begin() + static_cast<std::ptrdiff_t>(got), searcher);
      if (at == block.begin() + static_cast<std::ptrdiff_t>(got)) break;
      if (!found(block_start + static_cast<std::uint64_t>(at - block.begin()))) return;
      // Going on one byte later, not a whole tag later, also finds occurrences that overlap.
      from = at + 1;
    }
    if (got < block.size()) return;
    // The overlap is one byte too short to hold a whole tag, so no occurrence is reported twice.
    block_start += got - (BINDING_TAG_SIZE - 1);
  }
}

BindingBlock binding_block_at(const ByteSource& file, std::uint64_t at) {
  BindingBlock block{};
  const std::vector<std::uint8_t> bytes = bytes_at(file, at, sizeof block);
  // Where the file ends inside the block, the remaining fields keep the zeros set above.
  std::memcpy(&block, bytes.data(), bytes.size());
  return block;
}

std::optional<std::uint64_t> bound_block_position(const ByteSource& file) {
  std::optional<std::uint64_t> bound;
  for_each_binding_tag(file, [&](std::uint64_t at) {
    // Tags come in file order, so once one lacks room for a whole block, later ones lack it too
    // and the search can stop.
    if (file.size() - at < sizeof(BindingBlock)) return false;
    const std::uint32_t offset = binding_block_at(file, at).archive_offset;
    if (offset == UNBOUND_ARCHIVE_OFFSET ||
        (offset >= at + sizeof(BindingBlock) && offset <= file.size())) {
      bound = at;
      return false;
    }
    // The offset points into the block, before it or past the file, so this tag is passed over and
    // the next one tried.
    return true;
  });
  return bound;
}

std::uint32_t mz_image_size(const ByteSource& file) {
  const std::vector<std::uint8_t> header = bytes_at(file, 0, MZ_HEADER_MIN);
  if (header.size() < MZ_HEADER_MIN || header[0] != 'M' || header[1] != 'Z') return 0;
  const std::uint32_t last_page = u16_in(header, 2);
  const std::uint32_t pages = u16_in(header, 4);
  // A last page holds at most 511 bytes here, since a full one is written as 0.
  if (last_page >= PAGE_SIZE || pages == 0) return 0;
  // With 3 pages, a last page of 128 gives 2 * 512 + 128 = 1152 bytes, and a last page of 0 gives
  // 3 * 512 = 1536.
  return last_page == 0 ? pages * PAGE_SIZE : (pages - 1) * PAGE_SIZE + last_page;
}

bool is_dos_deliverable(const ByteSource& file) {
  const std::uint32_t size = mz_image_size(file);
  // The lower bound keeps both binding fields inside the image; without it they could be read from
  // whatever follows a shorter one.
  return size >= DOS_BINDING_END && size <= file.size() &&
         u32_at(file, DOS_IMAGE_ARCHIVE_OFFSET_FIELD) == size;
}

Container recognise_container(const ByteSource& file) {
  const std::vector<std::uint8_t> first = bytes_at(file, 0, 1);
  // Tested before the tag search, so an archive with a deliverable stored inside it isn't taken
  // for that deliverable.
  if (!first.empty() && first[0] == MEMBER_MARKER) return {ContainerKind::bare_archive, 0, ""};
  if (const std::optional<std::uint64_t> at = bound_block_position(file)) {
    const BindingBlock block = binding_block_at(file, *at);
    if (block.archive_offset == UNBOUND_ARCHIVE_OFFSET) {
      throw ContainerError("is the bare extractor image: no archive is bound to it");
    }
    return {ContainerKind::deliverable, block.archive_offset, name_in(block.self_name)};
  }
  if (mz_image_size(file) != 0) {
    if (!is_dos_deliverable(file)) {
      throw ContainerError(
          "is a DOS executable without an archive bound to it (its binding field at 0x0A89 does "
          "not hold its image size)");
    }
    const std::uint32_t offset = u32_at(file, DOS_IMAGE_ARCHIVE_OFFSET_FIELD);
    const std::vector<std::uint8_t> name =
        bytes_at(file, DOS_IMAGE_SELF_NAME_FIELD, SELF_NAME_SIZE);
    // Zero-filled, so a short read still leaves a NUL behind the name.
    char field[SELF_NAME_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    return {ContainerKind::dos_deliverable, offset, name_in(field)};
  }
  if (is_elf(file)) throw ContainerError("is an executable without a binding block");
  return {ContainerKind::bare_archive, 0, ""};
}

Container recognise_container(std::span<const std::uint8_t> file) {
  // The temporary source lasts until the call returns, and the Container holds its own copy of the
  // name.
  return recognise_container(MemorySource(file));
}

std::uint32_t mz_image_size(std::span<const std::uint8_t> file) {
  return mz_image_size(MemorySource(file));
}
