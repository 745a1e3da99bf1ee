// Binding an archive to the extractor image: the image part of an image file or deliverable (ours,
// found by its binding tag, or one made for DOS), and the deliverable made of an image, a self name
// and an archive.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "inspect/container.h"

// The image of an image file, ready to bind: our bare image as it is, or the image part of a
// deliverable (ours or made for DOS) without its archive. ContainerError for anything else.
struct Image {
  std::vector<std::uint8_t> bytes;
  ContainerKind kind;  // deliverable (ours) or dos_deliverable
};
Image image_of(std::span<const std::uint8_t> file);

// The deliverable: image with archive_offset set to the image's size and self_name (a valid 8.3
// name, NUL-filled to 13 bytes), then the archive. ArchiveError for a self name DOS cannot hold or
// a deliverable of 2 GiB or more.
std::vector<std::uint8_t> bind_deliverable(const Image& image,
                                           std::span<const std::uint8_t> archive,
                                           std::string_view self_name);

// The deliverable's first part alone, for an archive written behind it as it is made: the image
// with archive_offset and self_name set. ArchiveError for a self name DOS cannot hold.
std::vector<std::uint8_t> bound_image(const Image& image, std::string_view self_name);
