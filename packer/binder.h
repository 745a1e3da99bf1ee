// Binding an archive to the extractor image, and recognising what a file is: a bare archive, a
// deliverable of ours (found by the binding tag) or a deliverable made for DOS (an MZ image whose
// own header gives its size, the archive right behind it, the binding fields at file offset 0x0A89
// holding that same offset).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A file that is not what it was taken for (no archive, no image); the message says what it is.
class ContainerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ContainerKind {
  bare_archive,     // the archive alone, from the first byte of the file
  deliverable,      // our extractor image with an archive behind it
  dos_deliverable,  // a DOS MZ image with an archive behind it
};

struct Container {
  ContainerKind kind;
  std::uint32_t archive_offset;  // file offset of the first member header
  std::string self_name;         // as bound, up to its NUL (empty for a bare archive)
};

// What file holds. A file that starts with the bytes of an executable but carries no bound
// archive, or an image without one, is refused (ContainerError); anything else is taken as a bare
// archive.
Container recognise_container(std::span<const std::uint8_t> file);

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

// The size of an MZ image as its own header gives it (pages and bytes in the last page), or 0
// when file does not start with a well-formed MZ header.
std::uint32_t mz_image_size(std::span<const std::uint8_t> file);
