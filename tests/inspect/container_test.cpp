// Recognising what a file is without reading more of it than needed: a binding block found by its
// tag wherever the tag lies, also across the blocks the search reads.
#include "inspect/container.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/archive_builder.h"

namespace {

// filler bytes, a binding block bound to what follows it, then archive.
Bytes bound_behind(std::size_t filler, const Bytes& archive) {
  Bytes file(filler, 0x00);
  BindingBlock block{};
  std::memcpy(block.tag, BINDING_TAG, BINDING_TAG_SIZE);
  block.archive_offset = static_cast<std::uint32_t>(filler + sizeof block);
  std::memcpy(block.self_name, "TAG.EXE", 7);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
  file.insert(file.end(), p, p + sizeof block);
  file.insert(file.end(), archive.begin(), archive.end());
  return file;
}

TEST(Container, FindsTheBindingBlockWhereverItsTagLies) {
  ArchiveBuilder archive;
  archive.stored("A.TXT", bytes_of("a"));
  archive.end_marker().final_record();
  // The tag in the first block, across the first two (the search reads 1 MiB at a time), and in
  // the second.
  for (const std::size_t filler :
       {std::size_t{100}, (std::size_t{1} << 20) - 7, (std::size_t{1} << 20) + 3}) {
    const Bytes file = bound_behind(filler, archive.bytes());
    const Container c = recognise_container(file);
    EXPECT_EQ(c.kind, ContainerKind::deliverable) << filler;
    EXPECT_EQ(c.archive_offset, filler + sizeof(BindingBlock)) << filler;
    EXPECT_EQ(c.self_name, "TAG.EXE");
  }
}

}  // namespace
