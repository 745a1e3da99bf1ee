// Binding archives to the image and telling bare archives, our deliverables and deliverables made
// for DOS apart.
#include "packer/binder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_format.h"
#include "packer/archive_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"

namespace {

constexpr std::uint32_t DOS_IMAGE_SIZE = 6867;  // 14 pages, 211 bytes in the last

// A DOS image of our own making: an MZ header that gives 6867 bytes, filler, and the binding
// fields at 0x0A89 holding that size.
Bytes dos_image(std::uint32_t field_value = DOS_IMAGE_SIZE) {
  Bytes image = pattern_bytes(DOS_IMAGE_SIZE, 7);
  std::memset(image.data(), 0, 0x20);
  image[0] = 'M';
  image[1] = 'Z';
  image[2] = 211;
  image[4] = 14;
  for (int i = 0; i < 4; ++i) image[0x0A89 + i] = static_cast<std::uint8_t>(field_value >> (8 * i));
  std::memcpy(image.data() + 0x0A8D, "QAV72EXE.EXE\0", 13);
  return image;
}

Bytes small_archive(const std::string& name = "A.TXT") {
  Bytes archive;
  ArchiveWriter writer;
  NewMember member;
  member.name = name;
  member.method = MethodChoice::stored;
  writer.add(member, bytes_of("data"));
  return writer.finish();
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Binder, BindsOurImageAndFindsItAgain) {
  const Bytes image_file = read_file_bytes(test_paths::extractor());
  const Image image = image_of(image_file);
  EXPECT_EQ(image.kind, ContainerKind::deliverable);
  EXPECT_EQ(image.bytes, image_file);

  const Bytes archive = small_archive();
  const Bytes deliverable = bind_deliverable(image, archive, "QAV7MRK.EXE");
  ASSERT_EQ(deliverable.size(), image_file.size() + archive.size());
  EXPECT_TRUE(std::equal(archive.begin(), archive.end(),
                         deliverable.begin() + static_cast<std::ptrdiff_t>(image_file.size())));

  const Container c = recognise_container(deliverable);
  EXPECT_EQ(c.kind, ContainerKind::deliverable);
  EXPECT_EQ(c.archive_offset, image_file.size());
  EXPECT_EQ(c.self_name, "QAV7MRK.EXE");

  // The binding block holds the name NUL-filled to 13 bytes.
  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const auto at = std::search(deliverable.begin(), deliverable.end(), tag, tag + BINDING_TAG_SIZE);
  BindingBlock block;
  std::memcpy(&block, &*at, sizeof block);
  EXPECT_EQ(std::string(block.self_name, 13), std::string("QAV7MRK.EXE\0\0", 13));

  // A deliverable gives back its image; binding again replaces the archive and the name.
  const Image again = image_of(deliverable);
  EXPECT_EQ(again.bytes.size(), image_file.size());
  const Bytes rebound = bind_deliverable(again, small_archive("B.TXT"), "OTHER.EXE");
  const Container c2 = recognise_container(rebound);
  EXPECT_EQ(c2.archive_offset, image_file.size());
  EXPECT_EQ(c2.self_name, "OTHER.EXE");
  EXPECT_EQ(bind_deliverable(image_of(rebound), archive, "QAV7MRK.EXE"), deliverable);
}

TEST(Binder, AMemberHoldingADeliverableDoesNotMislead) {
  const Image image = image_of(read_file_bytes(test_paths::extractor()));
  const Bytes inner = bind_deliverable(image, small_archive(), "INNER.EXE");
  ArchiveWriter writer;
  NewMember member;
  member.name = "INNER.EXE";
  member.method = MethodChoice::stored;
  writer.add(member, inner);
  const Bytes outer_archive = writer.finish();

  EXPECT_EQ(recognise_container(outer_archive).kind, ContainerKind::bare_archive);
  const Bytes outer = bind_deliverable(image, outer_archive, "OUTER.EXE");
  const Container c = recognise_container(outer);
  EXPECT_EQ(c.archive_offset, image.bytes.size());
  EXPECT_EQ(c.self_name, "OUTER.EXE");
  EXPECT_EQ(image_of(outer).bytes.size(), image.bytes.size());
}

TEST(Binder, RecognisesADeliverableMadeForDos) {
  const Bytes archive = small_archive();
  const Bytes file = concat(dos_image(), archive);
  EXPECT_EQ(mz_image_size(file), DOS_IMAGE_SIZE);
  const Container c = recognise_container(file);
  EXPECT_EQ(c.kind, ContainerKind::dos_deliverable);
  EXPECT_EQ(c.archive_offset, DOS_IMAGE_SIZE);
  EXPECT_EQ(c.self_name, "QAV72EXE.EXE");

  // Binding another archive keeps the image and rewrites the fields at 0x0A89.
  const Image image = image_of(file);
  EXPECT_EQ(image.kind, ContainerKind::dos_deliverable);
  EXPECT_EQ(image.bytes.size(), DOS_IMAGE_SIZE);
  const Bytes rebound = bind_deliverable(image, small_archive("B.TXT"), "QAV7MRK.EXE");
  const Container c2 = recognise_container(rebound);
  EXPECT_EQ(c2.kind, ContainerKind::dos_deliverable);
  EXPECT_EQ(c2.self_name, "QAV7MRK.EXE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rebound.data()) + 0x0A8D, 13),
            std::string("QAV7MRK.EXE\0\0", 13));
}

TEST(Binder, RefusesFilesThatAreNotWhatTheyAreTakenFor) {
  // An MZ image whose field does not hold its size, the bare image, an executable without block.
  EXPECT_THROW(recognise_container(concat(dos_image(1234), small_archive())), ContainerError);
  EXPECT_THROW(image_of(concat(dos_image(1234), small_archive())), ContainerError);
  EXPECT_THROW(recognise_container(read_file_bytes(test_paths::extractor())), ContainerError);
  EXPECT_THROW(recognise_container(bytes_of("\x7F"
                                            "ELF and nothing else")),
               ContainerError);
  EXPECT_THROW(image_of(small_archive()), ContainerError);
  // A bare archive, damaged or not, is taken as one.
  EXPECT_EQ(recognise_container(small_archive()).kind, ContainerKind::bare_archive);
  EXPECT_EQ(recognise_container(bytes_of("plain text")).kind, ContainerKind::bare_archive);
  EXPECT_EQ(recognise_container(Bytes{}).kind, ContainerKind::bare_archive);

  const Image image = image_of(read_file_bytes(test_paths::extractor()));
  for (const char* name : {"", "lower.exe", "TOOLONGNAME.EXE", "A B.EXE", "CON"}) {
    EXPECT_THROW(bind_deliverable(image, small_archive(), name), ArchiveError) << name;
  }
}
