// sfxtool bind: binds an existing archive to the extractor image, making a deliverable.
#include <algorithm>

#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/output_file.h"

// Joins an extractor image and the archive part of an existing file into one program file. The
// refusals come first: the output path is checked, the image loaded and the self name settled
// before the archive is walked, and damage and size are judged before the output is opened. Then
// the image goes out with the self name, the archive follows in blocks, unaltered, and commit
// comes last, so a throw during the copying leaves the function with the output uncommitted.
int run_bind(const BindOptions& options) {
  const OutputFile::Existing existing =
      options.force ? OutputFile::Existing::replace : OutputFile::Existing::refuse;
  OutputFile::check(options.out, existing);
  const Image image = load_image(options.image, options.host);
  const std::string self_name =
      self_name_for(options.name, options.out, options.strict, options.verbosity());

  // The archive is walked as the extractor will walk it; a damaged one is not bound.
  const OpenedArchive archive = open_archive(options.archive);
  if (archive.contents.damaged) {
    throw ToolError(EXIT_DAMAGED, host_shown(options.archive) +
                                      " is damaged (sfxtool list shows where); nothing written");
  }
  // Bytes before archive_offset are neither copied nor counted in the size.
  const std::uint64_t offset = archive.contents.container.archive_offset;
  const std::uint64_t archive_size = archive.file->size() - offset;
  if (image.bytes.size() + archive_size > DELIVERABLE_SIZE_MAX) {
    throw ToolError(EXIT_REFUSED, "the deliverable would be " +
                                      std::to_string(image.bytes.size() + archive_size) +
                                      " bytes, more than a DOS file can hold");
  }
  OutputFile out(options.out, existing, 0777);
  out.write(bound_image(image, self_name));
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t at = offset; at < archive.file->size();) {
    // The minimum is taken in 64 bits and only then narrowed. An archive part of 70000 bytes goes
    // out as 65536 and then 4464.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), archive.file->size() - at));
    std::size_t done = 0;
    // A short read is an error too: the file was measured before, so fewer bytes mean it no longer
    // matches the archive that was walked.
    if (archive.file->read_at(at, buffer.data(), want, done) != 0 || done != want) {
      throw ToolError(EXIT_INPUT, "cannot read " + archive.file->name());
    }
    out.write({buffer.data(), done});
    at += done;
  }
  out.commit();
  return EXIT_OK;
}
