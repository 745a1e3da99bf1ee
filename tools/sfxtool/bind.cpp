// sfxtool bind: binds an existing archive to the extractor image, making a deliverable.
#include <iostream>

#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"

int run_bind(const BindOptions& options) {
  const std::string image_path = options.image.value_or(default_image_path(options.host));
  Image image;
  try {
    image = image_of(read_whole_file(image_path));
  } catch (const ContainerError& e) {
    throw ToolError(EXIT_INPUT, image_path + " " + e.what());
  }
  const std::string self_name = self_name_for(options.name, options.out, options.strict);

  // The archive is walked as the extractor will walk it; a damaged one is not bound.
  const OpenedArchive archive = open_archive(options.archive);
  if (archive.contents.damaged) {
    throw ToolError(EXIT_DAMAGED,
                    options.archive + " is damaged (sfxtool list shows where); nothing written");
  }
  const std::vector<std::uint8_t> bytes = read_whole_file(options.archive);
  const std::span<const std::uint8_t> archive_bytes =
      std::span<const std::uint8_t>(bytes).subspan(archive.contents.container.archive_offset);
  write_file_atomically(options.out, bind_deliverable(image, archive_bytes, self_name), 0777);
  return EXIT_OK;
}
