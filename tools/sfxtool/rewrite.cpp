// sfxtool add, delete and remark: an archive or deliverable rewritten with members added or
// replaced, members taken out, or its remark set, replaced or removed. The members kept are copied
// as they are packed (name, stored path, date, time, CRC, remarks, the bytes behind the name's
// NUL); a deliverable keeps its image and self name. The new file is written beside the old one
// and renamed over it once complete, with the old file's mode (and, as root, owner). A damaged
// archive is not rewritten.
#include <algorithm>

#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"
#include "tools/sfxtool/output_file.h"
#include "tools/sfxtool/packing.h"
#include "tools/sfxtool/selection.h"

namespace {

// The archive being rewritten: its members as pack steps that keep them, and its remarks.
struct Existing {
  // The steps in members hold a reference to this archive's FileSource and pointers to its listed
  // members, so the archive must live as long as they do. Moving the vector of listed members
  // keeps its elements in place; a copy of Existing would still point into the original.
  OpenedArchive archive;
  std::optional<Image> image;  // for a deliverable
  std::string self_name;
  std::vector<PackStep> members;  // one per member, in archive order
  std::vector<std::string> remarks;
};

// Collects the remark texts in their order and passes over other kinds of notice. whose only names
// the owner in the error message.
std::vector<std::string> remarks_of(const std::vector<Notice>& notices, const std::string& whose) {
  std::vector<std::string> remarks;
  for (const Notice& notice : notices) {
    if (notice.kind != Notice::remark) continue;
    // Part of this remark was not kept when the archive was read, so writing back notice.text
    // would shorten it; the whole command stops instead.
    if (notice.unkept != 0) {
      throw ToolError(EXIT_REFUSED, "the remark of " + whose + " is longer than " +
                                        std::to_string(REMARK_KEPT) +
                                        " bytes; sfxtool does not rewrite it");
    }
    remarks.push_back(notice.text);
  }
  return remarks;
}

Existing load(const std::string& path) {
  OutputFile::check(path, OutputFile::Existing::must);
  Existing existing;
  existing.archive = open_archive(path);
  const ArchiveContents& contents = existing.archive.contents;
  if (contents.damaged) {
    throw ToolError(EXIT_DAMAGED,
                    host_shown(path) + " is damaged (sfxtool list shows where); not rewritten");
  }
  const FileSource& file = *existing.archive.file;
  if (contents.container.kind != ContainerKind::bare_archive) {
    // Everything in front of archive_offset is the image. A read that ends early counts as a
    // failure just like a read error, because image_of needs all of these bytes.
    std::vector<std::uint8_t> bytes(contents.container.archive_offset);
    std::size_t done = 0;
    if (file.read_at(0, bytes.data(), bytes.size(), done) != 0 || done != bytes.size()) {
      throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path));
    }
    try {
      existing.image = image_of(bytes);
    } catch (const ContainerError& e) {
      throw ToolError(EXIT_INPUT, host_shown(path) + " " + e.what());
    }
    existing.self_name = contents.container.self_name;
  }
  existing.remarks = remarks_of(contents.archive_records, "the archive");

  for (const ListedMember& m : contents.members) {
    PackStep step;
    step.member.name = m.name;
    step.member.stored_path = m.stored_path;
    step.member.date = m.header.date;
    step.member.time = m.header.time;
    // The header's name field holds the name, a NUL and then the tail: for a name of 5 characters
    // the tail starts at index 6. A name that fills the field, or leaves room for the NUL alone,
    // has no tail. Trailing NULs are dropped, so plain zero padding gives an empty tail.
    const std::size_t tail_start = m.name.size() + 1;
    if (tail_start < MEMBER_NAME_SIZE) {
      std::string tail(m.header.name + tail_start, MEMBER_NAME_SIZE - tail_start);
      while (!tail.empty() && tail.back() == '\0') tail.pop_back();
      step.member.name_tail = tail;
    }
    std::vector<std::string> remarks = remarks_of(m.records, shown(m.stored_path + m.name));
    if (!remarks.empty()) {
      // The step keeps the first remark apart from the rest; together the two fields hold them all
      // in their old order.
      step.member.remark = remarks.front();
      step.member.more_remarks.assign(remarks.begin() + 1, remarks.end());
    }
    const ListedMember* member = &m;
    // Nothing is read here: the packed bytes are fetched when the step is carried out, so load()
    // does not hold the data of every member in memory. file is itself a reference, so the capture
    // refers to the FileSource and stays good after load() returns.
    step.take = [&file, member] {
      PackedInput kept;
      kept.packed.method = member->header.method;
      kept.packed.bytes.resize(member->header.packed_size);
      std::size_t done = 0;
      if (file.read_at(member->data_offset, kept.packed.bytes.data(), kept.packed.bytes.size(),
                       done) != 0 ||
          done != kept.packed.bytes.size()) {
        throw ToolError(EXIT_INPUT, "cannot read " + host_shown(file.name()));
      }
      // CRC and unpacked size come from the old header; the data is neither unpacked nor packed
      // again, and its method stays the same.
      kept.crc = member->header.crc;
      kept.size = member->header.unpacked_size;
      // Left at false, the member would count as one left out.
      kept.read = true;
      return kept;
    };
    existing.members.push_back(std::move(step));
  }
  return existing;
}

// Writes the archive of steps and remarks over path.
PackTally rewrite(const std::string& path, const Existing& existing,
                  const std::vector<PackStep>& steps, const std::vector<std::string>& remarks,
                  const PackSettings& settings, const AddedMember& added = {}) {
  OutputFile out(path, OutputFile::Existing::must, 0666);
  // The image has to go out first, since the archive follows directly behind it. A bare archive
  // starts with the writer's own output.
  if (existing.image) out.write(bound_image(*existing.image, existing.self_name));
  ArchiveWriter::Options writer_options;
  writer_options.level = settings.level;
  if (existing.image)
    writer_options.size_limit = DELIVERABLE_SIZE_MAX - existing.image->bytes.size();
  // Member bytes go to the output as the writer hands them over. The sink refers to out, which is
  // declared before writer and so outlives it.
  writer_options.member_sink = [&out](std::span<const std::uint8_t> bytes) { out.write(bytes); };
  ArchiveWriter writer(writer_options);
  // Archive remarks are added before the first member.
  for (const std::string& remark : remarks) writer.add_archive_remark(remark);
  PackTally tally;
  pack_members(writer, steps, settings, tally, added);
  // finish() returns the bytes still to be written, so it comes after the last member and before
  // commit(). An exception from any earlier step skips commit(), and the old file is not replaced.
  out.write(writer.finish());
  out.commit();
  return tally;
}

std::string members_text(const PackTally& tally) {
  return counted(tally.members, "member") + ", " + std::to_string(tally.bytes_in) + " bytes in, " +
         std::to_string(tally.bytes_out) + " out" +
         (tally.bytes_in != 0 ? " (" + saved_text(tally.bytes_out, tally.bytes_in) + " saved)"
                              : std::string());
}

// The names the archive holds, per DOS directory.
ExistingNames names_of(const ArchiveContents& contents) {
  ExistingNames names;
  for (const ListedMember& m : contents.members) {
    names.files[m.stored_path].insert(m.name);
    std::string parent;
    // Records each directory under its parent: for "DOCS\OLD\" first "DOCS" under the empty path,
    // then "OLD" under "DOCS\". An empty stored path adds no directory.
    for (std::size_t at = 0; at < m.stored_path.size();) {
      const std::size_t end = m.stored_path.find('\\', at);
      if (end == std::string::npos) break;
      const std::string part = m.stored_path.substr(at, end - at);
      names.directories[parent].insert(part);
      parent += part + "\\";
      at = end + 1;
    }
  }
  return names;
}

}  // namespace

int run_add(const AddOptions& options) {
  const Verbosity verbosity = options.verbosity();
  const Existing existing = load(options.file);
  // The scan is given the names the archive already holds, so the archive has to be loaded first.
  const InputScan scan = scan_inputs(options.inputs, options.strict, options.file,
                                     names_of(existing.archive.contents));
  std::uint64_t unreadable = 0;
  for (const LeftOut& item : scan.left_out) unreadable += item.kind == LeftOut::unreadable;
  // Stops only when no file is left and at least one input was unreadable. This comes before
  // rewrite(), so the archive has not been touched.
  if (scan.files.empty() && unreadable != 0) {
    report_left_out(scan.left_out, verbosity);
    throw ToolError(EXIT_INPUT, "nothing to add; " + host_shown(options.file) + " not rewritten");
  }
  if (verbosity != Verbosity::quiet) {
    for (const InputFile& file : scan.files) {
      if (!file.changes.empty()) {
        warn("mapped " + host_shown(file.host_path) + " -> " + shown(file.stored_path + file.name));
      }
    }
  }
  report_left_out(scan.left_out, verbosity);

  // A file of a name the archive holds takes that member's place; the others come at the end.
  std::vector<PackStep> steps = existing.members;
  const MethodChoice method = method_choice(options.method);
  std::size_t replaced = 0;
  for (const InputFile& file : scan.files) {
    PackStep step = step_for(file, method);
    const auto same = std::find_if(steps.begin(), steps.end(), [&](const PackStep& s) {
      // Only steps without a host file are compared, so a file added in this run cannot be
      // displaced by a later one of the same name.
      return s.file == nullptr && s.member.stored_path == file.stored_path &&
             s.member.name == file.name;
    });
    if (file.replaces && same != steps.end()) {
      *same = std::move(step);
      // The new step has taken the old one's slot, so the number of steps does not grow; the
      // summary needs this count to work out the added members.
      ++replaced;
    } else {
      steps.push_back(std::move(step));
    }
  }
  PackSettings settings;
  settings.level = options.level;
  settings.jobs = job_count(options.jobs);
  settings.verbosity = verbosity;
  const PackTally tally = rewrite(
      options.file, existing, steps, existing.remarks, settings,
      [verbosity](const PackStep& step, const WrittenMember& m) {
        // The callback is also called for kept members, which have no host file to name.
        if (verbosity != Verbosity::verbose || step.file == nullptr) return;
        say("packed " + shown(m.stored_path + m.name) + " <- " + host_shown(step.file->host_path) +
            " (method " + std::to_string(m.method) + ", " + std::to_string(m.unpacked_size) +
            " -> " + std::to_string(m.packed_size) + " bytes)");
      });
  // Files that failed during packing join those the scan could not read; the sum decides the exit
  // code.
  unreadable += tally.unreadable;
  if (verbosity != Verbosity::quiet) {
    // tally.members counts kept and new members together. With 5 members before and 3 files
    // packed, one of them a replacement, 7 are written: 7 + 1 - 5 = 3, shown as 2 added and 1
    // replaced.
    const std::uint64_t added = tally.members + replaced - existing.members.size();
    say("updated " + host_shown(options.file) + ": " + std::to_string(added - replaced) +
        " added, " + std::to_string(replaced) + " replaced; " + members_text(tally) +
        left_out_text(scan.left_out, tally.unreadable) +
        not_kept_text(tally.executable, tally.rounded));
  }
  // The archive has been rewritten in either case; the code tells the caller that some inputs are
  // not in it.
  return unreadable != 0 ? EXIT_LEFT_OUT : EXIT_OK;
}

int run_delete(const DeleteOptions& options) {
  const Existing existing = load(options.file);
  Selection selection(options.patterns);
  std::vector<PackStep> steps;
  const std::vector<ListedMember>& members = existing.archive.contents.members;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Every member is put to the selection, which also marks the patterns that matched. The check
    // below relies on this loop having run to its end.
    if (!selection.chooses(members[i])) steps.push_back(existing.members[i]);
  }
  // A single pattern without a match stops the whole deletion, even when others matched, so a
  // mistyped name does not lead to half of the request being done.
  if (report_unmatched(selection)) {
    throw ToolError(EXIT_DAMAGED,
                    "nothing deleted; " + host_shown(options.file) + " not rewritten");
  }
  // The default of one job stays, since kept members are only copied and nothing is packed.
  PackSettings settings;
  settings.verbosity = options.verbosity();
  const PackTally tally = rewrite(options.file, existing, steps, existing.remarks, settings);
  if (options.verbosity() != Verbosity::quiet) {
    say("updated " + host_shown(options.file) + ": " +
        std::to_string(members.size() - steps.size()) + " deleted; left: " + members_text(tally));
  }
  return EXIT_OK;
}

int run_remark(const RemarkOptions& options) {
  const Existing existing = load(options.file);
  if (!options.text && !options.text_file && !options.remove) {
    // No change asked for: the remark as it stands.
    for (const std::string& remark : existing.remarks) {
      for (const std::string& line : remark_lines(remark)) say(line);
    }
    return EXIT_OK;
  }
  // This list takes the place of all old archive remarks. When only removal is asked for it stays
  // empty, and the archive is written without one.
  std::vector<std::string> remarks;
  if (options.text) remarks.push_back(remark_for_dos(*options.text));
  if (options.text_file) {
    const std::vector<std::uint8_t> bytes = read_whole_file(*options.text_file);
    remarks.push_back(remark_for_dos(std::string(bytes.begin(), bytes.end())));
  }
  PackSettings settings;
  settings.verbosity = options.verbosity();
  // The members go through unchanged as kept steps, yet the whole file is still written anew.
  rewrite(options.file, existing, existing.members, remarks, settings);
  if (options.verbosity() != Verbosity::quiet) {
    // The new list is tested first, so removal is reported whether or not there was a remark
    // before.
    const char* what = remarks.empty()            ? "remark removed"
                       : existing.remarks.empty() ? "remark set"
                                                  : "remark replaced";
    say("updated " + host_shown(options.file) + ": " + what);
  }
  return EXIT_OK;
}
