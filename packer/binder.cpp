// Binding archives to images and recognising deliverables.
#include "packer/binder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "archive/archive_format.h"
#include "packer/archive_writer.h"
#include "packer/dos_names.h"

namespace {

constexpr std::size_t MZ_HEADER_MIN = 0x1C;
constexpr std::size_t PAGE_SIZE = 512;
constexpr std::size_t DOS_BINDING_END = DOS_IMAGE_SELF_NAME_FIELD + SELF_NAME_SIZE;

std::uint32_t u16_at(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> file, std::size_t at) {
  return u16_at(file, at) | (u16_at(file, at + 2) << 16);
}

std::string name_in(const char* field) {
  std::size_t n = 0;
  while (n < SELF_NAME_SIZE && field[n] != '\0') ++n;
  return std::string(field, n);
}

// The binding blocks of our image: every place the tag occurs, in file order.
std::vector<std::size_t> tag_positions(std::span<const std::uint8_t> file) {
  std::vector<std::size_t> found;
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const std::boyer_moore_horspool_searcher searcher(tag, tag + BINDING_TAG_SIZE);
  auto from = file.begin();
  for (;;) {
    const auto at = std::search(from, file.end(), searcher);
    if (at == file.end()) break;
    found.push_back(static_cast<std::size_t>(at - file.begin()));
    from = at + 1;
  }
  return found;
}

BindingBlock block_at(std::span<const std::uint8_t> file, std::size_t at) {
  BindingBlock block;
  std::memcpy(&block, file.data() + at, sizeof block);
  return block;
}

// The first binding block whose archive_offset is that of a bare image or points behind the
// block and into the file. A tag met later, inside the archive (a deliverable packed as a member),
// never counts.
std::optional<std::size_t> our_block(std::span<const std::uint8_t> file) {
  for (std::size_t at : tag_positions(file)) {
    if (file.size() - at < sizeof(BindingBlock)) break;
    const std::uint32_t offset = block_at(file, at).archive_offset;
    if (offset == UNBOUND_ARCHIVE_OFFSET ||
        (offset >= at + sizeof(BindingBlock) && offset <= file.size())) {
      return at;
    }
  }
  return std::nullopt;
}

bool is_dos_deliverable(std::span<const std::uint8_t> file) {
  const std::uint32_t size = mz_image_size(file);
  return size >= DOS_BINDING_END && size <= file.size() &&
         u32_at(file, DOS_IMAGE_ARCHIVE_OFFSET_FIELD) == size;
}

bool is_elf(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

}  // namespace

std::uint32_t mz_image_size(std::span<const std::uint8_t> file) {
  if (file.size() < MZ_HEADER_MIN || file[0] != 'M' || file[1] != 'Z') return 0;
  const std::uint32_t last_page = u16_at(file, 2);
  const std::uint32_t pages = u16_at(file, 4);
  if (last_page >= PAGE_SIZE || pages == 0) return 0;
  return last_page == 0 ? pages * PAGE_SIZE : (pages - 1) * PAGE_SIZE + last_page;
}

Container recognise_container(std::span<const std::uint8_t> file) {
  if (!file.empty() && file[0] == MEMBER_MARKER) return {ContainerKind::bare_archive, 0, ""};
  if (const std::optional<std::size_t> at = our_block(file)) {
    const BindingBlock block = block_at(file, *at);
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
    return {ContainerKind::dos_deliverable, offset,
            name_in(reinterpret_cast<const char*>(file.data() + DOS_IMAGE_SELF_NAME_FIELD))};
  }
  if (is_elf(file)) throw ContainerError("is an executable without a binding block");
  return {ContainerKind::bare_archive, 0, ""};
}

Image image_of(std::span<const std::uint8_t> file) {
  if (const std::optional<std::size_t> at = our_block(file)) {
    const std::uint32_t offset = block_at(file, *at).archive_offset;
    const std::size_t size = offset == UNBOUND_ARCHIVE_OFFSET ? file.size() : offset;
    std::span<const std::uint8_t> image = file.first(size);
    if (tag_positions(image).size() != 1) {
      throw ContainerError("holds more than one binding block; the image is ambiguous");
    }
    return {{image.begin(), image.end()}, ContainerKind::deliverable};
  }
  if (is_dos_deliverable(file)) {
    std::span<const std::uint8_t> image = file.first(mz_image_size(file));
    return {{image.begin(), image.end()}, ContainerKind::dos_deliverable};
  }
  if (mz_image_size(file) != 0) {
    throw ContainerError(
        "is a DOS executable whose binding field at 0x0A89 does not hold its image size");
  }
  throw ContainerError("is not an extractor image (it has no binding block)");
}

std::vector<std::uint8_t> bind_deliverable(const Image& image,
                                           std::span<const std::uint8_t> archive,
                                           std::string_view self_name) {
  if (!dos_names::is_valid_name(self_name)) {
    throw ArchiveError("the self name \"" + dos_names::cp437_to_utf8(self_name, true) +
                       "\" is not a valid DOS 8.3 file name in upper case");
  }
  if (static_cast<std::uint64_t>(image.bytes.size()) + archive.size() > DELIVERABLE_SIZE_MAX) {
    throw ArchiveError("the deliverable would be " +
                       std::to_string(image.bytes.size() + archive.size()) +
                       " bytes, more than a DOS file can hold");
  }
  std::vector<std::uint8_t> out;
  out.reserve(image.bytes.size() + archive.size());
  out = image.bytes;
  const auto offset = static_cast<std::uint32_t>(image.bytes.size());
  char name[SELF_NAME_SIZE] = {};
  std::memcpy(name, self_name.data(), self_name.size());

  if (image.kind == ContainerKind::deliverable) {
    const std::size_t at = *our_block(out);
    BindingBlock block = block_at(out, at);
    block.archive_offset = offset;
    std::memcpy(block.self_name, name, sizeof name);
    std::memcpy(out.data() + at, &block, sizeof block);
  } else {
    LeU32 field;
    field = offset;
    std::memcpy(out.data() + DOS_IMAGE_ARCHIVE_OFFSET_FIELD, field.bytes, sizeof field.bytes);
    std::memcpy(out.data() + DOS_IMAGE_SELF_NAME_FIELD, name, sizeof name);
  }
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}
