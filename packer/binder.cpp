// Binding archives to images.
#include "packer/binder.h"

#include <cstring>
#include <optional>

#include "archive/archive_format.h"
#include "packer/archive_writer.h"
#include "packer/dos_names.h"

namespace {

// Splits an image file or deliverable into its image part and makes new deliverables from that
// part. image_of tells two layouts apart, a tagged binding block or fields at fixed positions, and
// records the answer in kind. bound_image goes by kind to decide where the archive offset and self
// name are written, and bind_deliverable appends the archive to its result. The offset written is
// the image's own size, so the archive must follow the image bytes directly.
std::size_t binding_tags_in(const ByteSource& file) {
  std::size_t count = 0;
  for_each_binding_tag(file, [&](std::uint64_t) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace

Image image_of(std::span<const std::uint8_t> file) {
  const MemorySource source(file);
  if (const std::optional<std::uint64_t> at = bound_block_position(source)) {
    const std::uint32_t offset = binding_block_at(source, *at).archive_offset;
    // An unbound block makes the whole file the image; otherwise the offset is the cut: 30000 in a
    // 40000-byte file keeps the first 30000 bytes.
    const std::size_t size = offset == UNBOUND_ARCHIVE_OFFSET ? file.size() : offset;
    std::span<const std::uint8_t> image = file.first(size);
    // Only the image part is searched, so tag bytes inside the archive don't count.
    if (binding_tags_in(MemorySource(image)) != 1) {
      throw ContainerError("holds more than one binding block; the image is ambiguous");
    }
    return {{image.begin(), image.end()}, ContainerKind::deliverable};
  }
  if (is_dos_deliverable(source)) {
    std::span<const std::uint8_t> image = file.first(mz_image_size(source));
    return {{image.begin(), image.end()}, ContainerKind::dos_deliverable};
  }
  if (mz_image_size(source) != 0) {
    throw ContainerError(
        "is a DOS executable whose binding field at 0x0A89 does not hold its image size");
  }
  throw ContainerError("is not an extractor image (it has no binding block)");
}

std::vector<std::uint8_t> bind_deliverable(const Image& image,
                                           std::span<const std::uint8_t> archive,
                                           std::string_view self_name) {
  // Widened before adding so the sum cannot wrap where size_t has 32 bits; a total of exactly
  // DELIVERABLE_SIZE_MAX still passes.
  if (static_cast<std::uint64_t>(image.bytes.size()) + archive.size() > DELIVERABLE_SIZE_MAX) {
    throw ArchiveError("the deliverable would be " +
                       std::to_string(image.bytes.size() + archive.size()) +
                       " bytes, more than a DOS file can hold");
  }
  std::vector<std::uint8_t> out = bound_image(image, self_name);
  out.reserve(image.bytes.size() + archive.size());
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

std::vector<std::uint8_t> bound_image(const Image& image, std::string_view self_name) {
  if (!dos_names::is_valid_name(self_name)) {
    throw ArchiveError("the self name \"" + dos_names::cp437_to_utf8(self_name, true) +
                       "\" is not a valid DOS 8.3 file name in upper case");
  }
  std::vector<std::uint8_t> out = image.bytes;
  const auto offset = static_cast<std::uint32_t>(image.bytes.size());
  // The name check allows at most 8 + 1 + 3 = 12 bytes, so the zero-filled field keeps a NUL after
  // the name.
  char name[SELF_NAME_SIZE] = {};
  std::memcpy(name, self_name.data(), self_name.size());

  if (image.kind == ContainerKind::deliverable) {
    const std::uint64_t at = *bound_block_position(MemorySource(out));
    // Changed as a copy and written back whole, so the block's other fields keep their values.
    BindingBlock block = binding_block_at(MemorySource(out), at);
    block.archive_offset = offset;
    std::memcpy(block.self_name, name, sizeof name);
    std::memcpy(out.data() + at, &block, sizeof block);
  } else {
    LeU32 field;
    field = offset;
    std::memcpy(out.data() + DOS_IMAGE_ARCHIVE_OFFSET_FIELD, field.bytes, sizeof field.bytes);
    std::memcpy(out.data() + DOS_IMAGE_SELF_NAME_FIELD, name, sizeof name);
  }
  return out;
}
