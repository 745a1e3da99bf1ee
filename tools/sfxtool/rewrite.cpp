// sfxtool add, delete and remark: an archive or deliverable rewritten with members added or
// replaced, members taken out, or its remark set, replaced or removed. Everything the command does
// not mean to change is copied as it stands: the members kept (header, name field, packed data,
// whatever their method), their records of every type, the records of the archive itself, records
// no member reaches and the bytes behind the final record. What cannot be carried over without
// changing what it means (a record an added member would now reach, a record cut short by the end
// of the file) is refused, named, unless --drop-unknown drops it. A deliverable keeps its image
// and self name. The new file is written beside the old one and renamed over it once complete,
// with the old file's mode (and, as root, owner), under a lock on the old file from the first read
// to the rename (on Windows, to just before it: see host/rewrite_lock.h). A damaged archive is not
// rewritten.
#include <algorithm>
#include <map>
#include <memory>

#include "host/rewrite_lock.h"
#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"
#include "tools/sfxtool/output_file.h"
#include "tools/sfxtool/packing.h"
#include "tools/sfxtool/selection.h"

namespace {

// A record that lies behind all members' records, with the entry it has.
struct Trailing {
  std::uint16_t entry;
  KeptRecord record;
};

// The archive being rewritten, in the parts the rewrite copies.
struct Existing {
  std::string path;
  std::unique_ptr<RewriteLock> lock;  // held from the first read to the rename over the file
  OpenedArchive archive;
  std::optional<Image> image;  // for a deliverable
  std::string self_name;
  std::vector<PackStep> members;            // one per member, in archive order, as they stand
  std::vector<KeptRecord> archive_records;  // entry 0's, in file order
  std::vector<Trailing> trailing;           // records no member reaches
  std::vector<std::uint8_t> tail;           // behind the final record
  std::optional<std::string> cut_record;    // a record the end of the file cuts, described
  std::vector<std::string> remarks;         // the archive's remarks, as the extractor shows them
};

std::string describe(std::uint8_t type, std::uint16_t entry) {
  const std::string whose = entry == 0 ? "the archive" : "member " + std::to_string(entry);
  switch (type) {
    case RECORD_REMARK:
      return "a remark of " + whose;
    case RECORD_STORED_PATH:
      return "a stored path of " + whose;
    case RECORD_HOST:
      return "a host record of " + whose;
    default:
      return "a record of type " + std::to_string(type) + " of " + whose;
  }
}

bool acted_on(std::uint8_t type) { return type == RECORD_REMARK || type == RECORD_STORED_PATH; }

// For each record of list (entries, types), whether the extractor processes it, given the number
// of members: records of types 1 and 2 in file order while their entries do not fall and stay
// within the members; records of other types it skips, wherever they are.
std::vector<bool> reached(const std::vector<std::pair<std::uint16_t, std::uint8_t>>& list,
                          std::size_t members) {
  std::vector<bool> out(list.size(), false);
  std::uint32_t due = 0;
  bool held = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto [entry, type] = list[i];
    if (!acted_on(type) || held) continue;
    if (entry < due || entry > members) {
      held = true;  // it holds back every record behind it
      continue;
    }
    due = entry;
    out[i] = true;
  }
  return out;
}

std::string record_data(const FileSource& file, const RecordPlace& place) {
  std::string data(place.length, '\0');
  std::size_t done = 0;
  if (file.read_at(place.offset + RECORD_HEADER_SIZE, data.data(), data.size(), done) != 0 ||
      done != data.size()) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(file.name()));
  }
  return data;
}

Existing load(const std::string& path) {
  OutputFile::check(path, OutputFile::Existing::must);
  Existing existing;
  existing.path = path;
  existing.lock = std::make_unique<RewriteLock>(path.c_str());
  existing.archive = open_archive(path);
  const ArchiveContents& contents = existing.archive.contents;
  if (contents.damaged) {
    throw ToolError(EXIT_DAMAGED,
                    host_shown(path) + " is damaged (sfxtool list shows where); not rewritten");
  }
  const FileSource& file = *existing.archive.file;
  if (contents.container.kind != ContainerKind::bare_archive) {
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
  for (const Notice& notice : contents.archive_records) {
    if (notice.kind == Notice::remark) existing.remarks.push_back(notice.text);
  }

  // Every record goes with its entry, where the extractor would take it there; the others lie
  // behind all members' records as they stand.
  const std::size_t count = contents.members.size();
  std::vector<std::pair<std::uint16_t, std::uint8_t>> list;
  for (const RecordPlace& place : contents.record_places) list.push_back({place.entry, place.type});
  const std::vector<bool> used = reached(list, count);
  std::vector<std::vector<KeptRecord>> of_member(count);
  for (std::size_t i = 0; i < contents.record_places.size(); ++i) {
    const RecordPlace& place = contents.record_places[i];
    KeptRecord record{place.type, record_data(file, place)};
    const bool belongs = acted_on(place.type) ? used[i] : place.entry <= count;
    if (!belongs) {
      existing.trailing.push_back({place.entry, std::move(record)});
    } else if (place.entry == 0) {
      existing.archive_records.push_back(std::move(record));
    } else {
      of_member[place.entry - 1].push_back(std::move(record));
    }
  }

  // Behind the records: the final record and whatever follows it; a record the end of the file
  // cuts is read by the extractor as far as it goes, and cannot be moved.
  std::vector<std::uint8_t> tail(file.size() - contents.records_end);
  std::size_t done = 0;
  if (file.read_at(contents.records_end, tail.data(), tail.size(), done) != 0 ||
      done != tail.size()) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path));
  }
  if (tail.size() >= 2 && tail[0] == RECORD_MARKER && tail[1] == RECORD_END) {
    tail.erase(tail.begin(), tail.begin() + 2);
  } else if (tail.size() >= RECORD_HEADER_SIZE && tail[0] == RECORD_MARKER) {
    ExtRecordHeader header;
    std::copy(tail.begin(), tail.begin() + RECORD_HEADER_SIZE,
              reinterpret_cast<std::uint8_t*>(&header));
    existing.cut_record =
        describe(header.type, header.entry) + ", cut short by the end of the file";
  }
  existing.tail = std::move(tail);

  for (std::size_t i = 0; i < count; ++i) {
    const ListedMember& m = contents.members[i];
    PackStep step;
    step.member.name = m.name;
    step.member.stored_path = m.stored_path;
    step.member.date = m.header.date;
    step.member.time = m.header.time;
    step.kept = m.header;
    step.kept_records = std::move(of_member[i]);
    const ListedMember* member = &m;
    step.take = [&file, member] {
      PackedInput kept;
      kept.packed.method = member->header.method;
      kept.packed.bytes.resize(member->header.packed_size);
      std::size_t read = 0;
      if (file.read_at(member->data_offset, kept.packed.bytes.data(), kept.packed.bytes.size(),
                       read) != 0 ||
          read != kept.packed.bytes.size()) {
        throw ToolError(EXIT_INPUT, "cannot read " + host_shown(file.name()));
      }
      kept.crc = member->header.crc;
      kept.size = member->header.unpacked_size;
      kept.read = true;
      return kept;
    };
    existing.members.push_back(std::move(step));
  }
  return existing;
}

// What the rewrite carried over as it stands, for the summary.
struct Carried {
  std::size_t other_records = 0;  // of the members kept and the archive, other than 1 and 2
  std::size_t trailing = 0;
  std::size_t tail_bytes = 0;
  std::size_t dropped = 0;  // with --drop-unknown
};

std::string carried_text(const Carried& carried) {
  std::string parts;
  const auto part = [&](std::size_t n, const std::string& what) {
    if (n != 0) parts += (parts.empty() ? "" : ", ") + what;
  };
  part(carried.other_records, counted(carried.other_records, "record") + " of other types");
  part(carried.trailing, counted(carried.trailing, "record") + " no member reaches");
  part(carried.tail_bytes, counted(carried.tail_bytes, "byte") + " behind the final record");
  std::string text = parts.empty() ? "" : "; kept as they stand: " + parts;
  if (carried.dropped != 0) text += "; dropped: " + counted(carried.dropped, "record");
  return text;
}

// Writes the archive of steps over path, with the archive's records (its remarks replaced by
// remarks when given) and what lies behind the members' records. The archive's reader may be
// closed once the new file is complete.
PackTally rewrite(const std::string& path, Existing& existing, const std::vector<PackStep>& steps,
                  const std::optional<std::vector<std::string>>& remarks,
                  const PackSettings& settings, const RewriteOptions& rewrite_options,
                  Carried& carried, const AddedMember& added = {}) {
  // The records behind the members' must stay out of every member's reach.
  const std::size_t count = steps.size();
  std::vector<const Trailing*> trailing;
  {
    // The records the new archive holds before them, in order: the archive's, then each
    // member's (a new member has its stored path record).
    std::vector<std::pair<std::uint16_t, std::uint8_t>> list;
    for (const KeptRecord& record : existing.archive_records) list.push_back({0, record.type});
    for (std::size_t i = 0; i < count; ++i) {
      const auto entry = static_cast<std::uint16_t>(std::min<std::size_t>(i + 1, 0xFFFF));
      if (!steps[i].kept) list.push_back({entry, RECORD_STORED_PATH});
      for (const KeptRecord& record :
           steps[i].kept ? steps[i].kept_records : steps[i].member.extra_records) {
        list.push_back({entry, record.type});
      }
    }
    const std::size_t first = list.size();
    for (const Trailing& t : existing.trailing) list.push_back({t.entry, t.record.type});
    const std::vector<bool> used = reached(list, count);
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < existing.trailing.size(); ++i) {
      const Trailing& t = existing.trailing[i];
      const bool in_reach =
          acted_on(t.record.type) ? used[first + i] : t.entry != 0 && t.entry <= count;
      if (in_reach) {
        problems.push_back(describe(t.record.type, t.entry) +
                           (acted_on(t.record.type) ? ", which the extractor has never reached"
                                                    : ", beyond the members") +
                           ", would belong to a member now");
      } else {
        trailing.push_back(&t);
      }
    }
    if (existing.cut_record) problems.push_back(*existing.cut_record);
    if (!problems.empty()) {
      for (std::size_t i = 0; i + 1 < problems.size(); ++i) {
        warn((rewrite_options.drop_unknown ? "dropped " : "cannot keep ") + problems[i]);
      }
      if (!rewrite_options.drop_unknown) {
        throw ToolError(EXIT_REFUSED, "cannot keep " + problems.back() + "; " + host_shown(path) +
                                          " not rewritten (--drop-unknown drops what cannot be "
                                          "kept)");
      }
      warn("dropped " + problems.back());
      carried.dropped = problems.size();
    }
  }

  OutputFile out(path, OutputFile::Existing::must, 0666);
  if (existing.image) out.write(bound_image(*existing.image, existing.self_name));
  ArchiveWriter::Options writer_options;
  writer_options.level = settings.level;
  if (existing.image)
    writer_options.size_limit = DELIVERABLE_SIZE_MAX - existing.image->bytes.size();
  writer_options.member_sink = [&out](std::span<const std::uint8_t> bytes) { out.write(bytes); };
  ArchiveWriter writer(writer_options);
  bool remarks_placed = !remarks;
  for (const KeptRecord& record : existing.archive_records) {
    if (record.type == RECORD_REMARK && remarks) {
      if (!remarks_placed) {
        for (const std::string& remark : *remarks) writer.add_archive_remark(remark);
        remarks_placed = true;
      }
      continue;
    }
    if (record.type != RECORD_REMARK && record.type != RECORD_STORED_PATH) ++carried.other_records;
    writer.add_archive_record(record);
  }
  if (!remarks_placed) {
    for (const std::string& remark : *remarks) writer.add_archive_remark(remark);
  }
  for (const PackStep& step : steps) {
    for (const KeptRecord& record : step.kept ? step.kept_records : step.member.extra_records) {
      if (!acted_on(record.type) && record.type != RECORD_HOST) ++carried.other_records;
    }
  }
  PackTally tally;
  pack_members(writer, steps, settings, tally, added);
  for (const Trailing* t : trailing) writer.add_trailing_record(t->entry, t->record);
  carried.trailing = trailing.size();
  writer.set_tail(existing.cut_record ? std::vector<std::uint8_t>() : existing.tail);
  carried.tail_bytes = existing.cut_record ? 0 : existing.tail.size();
  out.write(writer.finish());
  hold_for_test();
  if (!existing.lock->ready_to_replace([&existing] { existing.archive.file.reset(); })) {
    throw ToolError(EXIT_OUTPUT, host_shown(existing.path) +
                                     " was changed by another program while it was rewritten; "
                                     "not rewritten (run the command again)");
  }
  out.commit();
  return tally;
}

std::string members_text(const PackTally& tally) {
  return counted(tally.members, "member") + ", " + std::to_string(tally.bytes_in) + " bytes in, " +
         std::to_string(tally.bytes_out) + " out" +
         (tally.bytes_in != 0 ? " (" + saved_text(tally.bytes_out, tally.bytes_in) + " saved)"
                              : std::string());
}

// The names the archive holds, per DOS directory, and per host path and host directory where it
// keeps them.
ExistingNames names_of(const ArchiveContents& contents) {
  ExistingNames names;
  for (const ListedMember& m : contents.members) {
    names.files[m.stored_path].insert(m.name);
    std::vector<std::string> dos_parts;
    std::string parent;
    for (std::size_t at = 0; at < m.stored_path.size();) {
      const std::size_t end = m.stored_path.find('\\', at);
      if (end == std::string::npos) break;
      const std::string part = m.stored_path.substr(at, end - at);
      names.directories[parent].insert(part);
      parent += part + "\\";
      dos_parts.push_back(parent);
      at = end + 1;
    }
    if (!m.host) continue;
    names.host_files.emplace(m.host->path, std::make_pair(m.stored_path, m.name));
    // Its host directories are the DOS directories of its stored path, part for part.
    std::vector<std::string> host_dirs;
    for (std::size_t slash = m.host->path.find('/'); slash != std::string::npos;
         slash = m.host->path.find('/', slash + 1)) {
      host_dirs.push_back(m.host->path.substr(0, slash));
    }
    if (host_dirs.size() == dos_parts.size()) {
      for (std::size_t i = 0; i < host_dirs.size(); ++i) {
        names.host_directories.emplace(host_dirs[i], dos_parts[i]);
      }
    }
  }
  return names;
}

PackSettings settings_for(Verbosity verbosity, int level = 2, unsigned jobs = 1) {
  PackSettings settings;
  settings.level = level;
  settings.jobs = jobs;
  settings.verbosity = verbosity;
  return settings;
}

}  // namespace

int run_add(const AddOptions& options) {
  const Verbosity verbosity = options.verbosity();
  Existing existing = load(options.file);
  const InputScan scan =
      scan_inputs(options.inputs, input_options(options, options.strict, {options.file}),
                  verbosity == Verbosity::quiet, names_of(existing.archive.contents));
  std::uint64_t unreadable = 0;
  for (const LeftOut& item : scan.left_out) unreadable += item.kind == LeftOut::unreadable;
  if (scan.files.empty()) {
    report_left_out(scan.left_out, verbosity);
    throw ToolError(EXIT_INPUT, "nothing to add; " + host_shown(options.file) + " not rewritten");
  }
  if (verbosity != Verbosity::quiet) {
    for (const InputFile& file : scan.files) {
      if (!file.changes.empty() && !file.replaces) {
        warn("mapped " + host_shown(file.host_path) + " -> " +
             shown_path(composed_path(file.stored_path, file.name)));
      }
    }
  }
  report_left_out(scan.left_out, verbosity);

  // A file the archive holds takes that member's place, keeping its remarks and records of other
  // types; the others come at the end.
  std::vector<PackStep> steps = existing.members;
  const MethodChoice method = method_choice(options.method);
  std::size_t replaced = 0;
  for (const InputFile& file : scan.files) {
    PackStep step = step_for(file, method);
    const auto same = std::find_if(steps.begin(), steps.end(), [&](const PackStep& s) {
      return s.kept && s.member.stored_path == file.stored_path && s.member.name == file.name;
    });
    if (file.replaces && same != steps.end()) {
      for (const KeptRecord& record : same->kept_records) {
        if (record.type != RECORD_STORED_PATH && record.type != RECORD_HOST) {
          step.member.extra_records.push_back(record);
        }
      }
      *same = std::move(step);
      ++replaced;
    } else {
      steps.push_back(std::move(step));
    }
  }
  const PackSettings settings = settings_for(verbosity, options.level, job_count(options.jobs));
  Carried carried;
  std::vector<WrittenMember> written;
  const PackTally tally = rewrite(
      options.file, existing, steps, std::nullopt, settings, options, carried,
      [&](const PackStep& step, const WrittenMember& m) {
        written.push_back(m);
        if (verbosity != Verbosity::verbose || step.file == nullptr) return;
        say("packed " + shown_path(composed_path(m.stored_path, m.name)) + " <- " +
            host_shown(step.file->host_path) + " (method " + std::to_string(m.method) + ", " +
            std::to_string(m.unpacked_size) + " -> " + std::to_string(m.packed_size) + " bytes)");
      });
  const bool one_file = warn_of_one_file(written, existing.self_name, verbosity);
  unreadable += tally.unreadable;
  if (verbosity != Verbosity::quiet) {
    const std::uint64_t added = tally.members + replaced - existing.members.size();
    say("updated " + host_shown(options.file) + ": " + std::to_string(added - replaced) +
        " added, " + std::to_string(replaced) + " replaced; " + members_text(tally) +
        left_out_text(scan.left_out, tally.unreadable) + not_kept_text(tally.rounded) +
        carried_text(carried) + one_file_text(one_file));
  }
  return unreadable != 0 ? EXIT_LEFT_OUT : EXIT_OK;
}

int run_delete(const DeleteOptions& options) {
  Existing existing = load(options.file);
  Selection selection(options.patterns);
  std::vector<PackStep> steps;
  const std::vector<ListedMember>& members = existing.archive.contents.members;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!selection.chooses(members[i])) steps.push_back(existing.members[i]);
  }
  if (report_unmatched(selection)) {
    throw ToolError(EXIT_DAMAGED,
                    "nothing deleted; " + host_shown(options.file) + " not rewritten");
  }
  Carried carried;
  const PackTally tally = rewrite(options.file, existing, steps, std::nullopt,
                                  settings_for(options.verbosity()), options, carried);
  if (options.verbosity() != Verbosity::quiet) {
    say("updated " + host_shown(options.file) + ": " +
        std::to_string(members.size() - steps.size()) + " deleted; left: " + members_text(tally) +
        carried_text(carried));
  }
  return EXIT_OK;
}

int run_remark(const RemarkOptions& options) {
  Existing existing = load(options.file);
  if (!options.text && !options.text_file && !options.remove) {
    // No change asked for: the remark as it stands.
    for (const std::string& remark : existing.remarks) {
      for (const std::string& line : remark_lines(remark)) say(line);
    }
    return EXIT_OK;
  }
  std::vector<std::string> remarks;
  if (options.text) remarks.push_back(remark_for_dos(*options.text));
  if (options.text_file) {
    const std::vector<std::uint8_t> bytes =
        read_whole_file(*options.text_file, REMARK_KEPT, "remark");
    remarks.push_back(remark_for_dos(std::string(bytes.begin(), bytes.end())));
  }
  Carried carried;
  rewrite(options.file, existing, existing.members, remarks, settings_for(options.verbosity()),
          options, carried);
  if (options.verbosity() != Verbosity::quiet) {
    const char* what = remarks.empty()            ? "remark removed"
                       : existing.remarks.empty() ? "remark set"
                                                  : "remark replaced";
    say("updated " + host_shown(options.file) + ": " + what + carried_text(carried));
  }
  return EXIT_OK;
}
