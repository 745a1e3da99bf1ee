// What a file is: a bare archive, a deliverable of ours (found by the binding tag in its image) or
// a deliverable made for DOS (an MZ image whose own header gives its size, the archive right
// behind it, the binding fields at file offset 0x0A89 holding that same offset); and where its
// archive begins.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "archive/archive_format.h"
#include "inspect/byte_source.h"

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
// archive. Reads only what it needs: the first bytes, and the file up to its binding block.
Container recognise_container(const ByteSource& file);
Container recognise_container(std::span<const std::uint8_t> file);

// Calls found with the file offset of each place the binding tag occurs, in file order, until it
// returns false.
void for_each_binding_tag(const ByteSource& file,
                          const std::function<bool(std::uint64_t at)>& found);

// The binding block that counts: the first whose archive_offset is that of a bare image or points
// behind the block and into the file. A tag met later, inside the archive (a deliverable packed
// as a member), never counts.
std::optional<std::uint64_t> bound_block_position(const ByteSource& file);

BindingBlock binding_block_at(const ByteSource& file, std::uint64_t at);

// The size of an MZ image as its own header gives it (pages and bytes in the last page), or 0
// when file does not start with a well-formed MZ header.
std::uint32_t mz_image_size(const ByteSource& file);
std::uint32_t mz_image_size(std::span<const std::uint8_t> file);

// An MZ image whose binding field at 0x0A89 holds its own size, which the file reaches.
bool is_dos_deliverable(const ByteSource& file);
