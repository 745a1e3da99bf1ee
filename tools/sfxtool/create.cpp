// sfxtool create: packs files and directories into an archive and binds it to the extractor
// image (or, with --archive-only, writes the bare archive); with --dry-run only shows what it
// would pack and how each name would be mapped. The archive is written as its members are packed,
// behind the image, into a temporary file beside OUT (or to standard output).
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>

#include "archive/archive_format.h"
#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "packer/dos_names.h"
#include "packer/dos_time.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"
#include "tools/sfxtool/json.h"
#include "tools/sfxtool/output_file.h"
#include "tools/sfxtool/packing.h"

namespace {

// The self name of a deliverable written to standard output, when --name gives none.
constexpr char STDOUT_SELF_NAME[] = "SFX.EXE";

// The separator is empty while text is still empty, so {"a", "b"} gives "a, b", a single change
// stands alone and no changes give an empty string.
std::string joined(const std::vector<const char*>& changes) {
  std::string text;
  for (const char* change : changes) text += (text.empty() ? "" : ", ") + std::string(change);
  return text;
}

// Each directory record of the scan counts as one mapped name, and a file adds one only when its
// changes list holds something. A name that was merely upper-cased is flagged in upper_cased
// instead and does not count. Two directories and five files, three of them with changes, give 5.
std::uint64_t names_mapped(const InputScan& scan) {
  std::uint64_t n = scan.directories.size();
  for (const InputFile& file : scan.files) n += !file.changes.empty();
  return n;
}

// Reports each name that had to be mapped (beyond upper case), as create always has.
void report_mappings(const InputScan& scan) {
  for (const MappedDirectory& dir : scan.directories) {
    warn("mapped " + host_shown(dir.host_path) + " -> " + shown_path(dir.dos_path));
  }
  for (const InputFile& file : scan.files) {
    if (!file.changes.empty()) {
      warn("mapped " + host_shown(file.host_path) + " -> " +
           shown_path(composed_path(file.stored_path, file.name)));
    }
  }
}

// The mapping from host names to members, as --map writes it: built from the host records written
// (members), with where each was read from and what its name became.
std::string map_text(const std::string& archive, const InputScan& scan,
                     const std::vector<WrittenMember>& written,
                     const std::vector<const InputFile*>& sources) {
  // written and sources run in parallel: sources[i] must be the input that became written[i].
  // run_create keeps this true by appending to sources in the callback that pack_members calls for
  // a written member.
  JsonWriter json;
  json.begin_object();
  json.host_string("archive", archive);
  json.key("members").begin_array();
  std::set<const InputFile*> packed;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const WrittenMember& m = written[i];
    const InputFile& file = *sources[i];
    // Inputs are remembered by address, which works because sources points into scan.files and the
    // scan stays unchanged. The last loop uses this set to find files that were scanned but never
    // written.
    packed.insert(&file);
    json.begin_object();
    json.host_string("host_path", m.host ? m.host->path : file.archive_path);
    json.host_string("source", file.host_path);
    json.key("member").value(shown(composed_path(m.stored_path, m.name)));
    json.key("stored_path").value(shown(m.stored_path));
    json.key("dos_name").value(shown(m.name));
    // A member without a host record has no mode to show and appears as "0000"; a mode of 0644
    // appears as "0644". Its host_path above falls back to the input's archive_path in the same
    // way.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", m.host ? m.host->mode : 0);
    json.key("mode").value(mode);
    json.key("changes").begin_array();
    if (file.upper_cased) json.value("upper case");
    for (const char* change : file.changes) json.value(change);
    json.end_array();
    json.key("not_kept").begin_array();
    // DOS times count in steps of two seconds, so an odd second or a fraction is lost: 12:00:03 is
    // marked, 12:00:04 exactly is not. The test is against 0 rather than 1 because an odd negative
    // count (a time before 1970) leaves -1.
    if (file.mtime.seconds % 2 != 0 || file.mtime.nanoseconds != 0) json.value("time rounded");
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("directories").begin_array();
  for (const MappedDirectory& dir : scan.directories) {
    json.begin_object();
    json.host_string("host_path", dir.host_path);
    json.key("dos_path").value(shown(dir.dos_path));
    json.key("changes").begin_array();
    for (const char* change : dir.changes) json.value(change);
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("left_out").begin_array();
  for (const LeftOut& item : scan.left_out) {
    // Indexed directly by item.kind, so the strings must stay in the order of LeftOut's
    // enumerators, and a new kind needs its string here or the lookup runs past the end.
    static const char* const KINDS[] = {"symbolic link", "empty directory", "special file",
                                        "unreadable",    "excluded",        "output",
                                        "link loop"};
    json.begin_object();
    json.host_string("host_path", item.host_path);
    json.key("why").value(KINDS[item.kind]);
    json.end_object();
  }
  // The scan accepted these files, but packing produced no member for them, so scan.left_out does
  // not hold them. Without this loop they would be missing from the map altogether.
  for (const InputFile& file : scan.files) {
    if (packed.count(&file) != 0) continue;
    json.begin_object();
    json.host_string("host_path", file.host_path);
    json.key("why").value("unreadable");
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return json.text();
}

// --dry-run: one line per file that would be packed, and the summary.
int dry_run(const CreateOptions& options, const InputScan& scan) {
  std::uint64_t bytes = 0;
  std::uint64_t rounded = 0;
  for (const InputFile& file : scan.files) {
    bytes += file.size;
    rounded += file.mtime.seconds % 2 != 0 || file.mtime.nanoseconds != 0;
    if (options.verbosity() == Verbosity::quiet) continue;
    std::string line = shown_path(composed_path(file.stored_path, file.name)) + "  <-  " +
                       host_shown(file.host_path);
    if (!file.changes.empty()) line += "  (" + joined(file.changes) + ")";
    say(line);
  }
  // Only unreadable inputs change the exit code; a symbolic link or an excluded file that was left
  // out still ends in EXIT_OK. This counts what the scan found, as no member is packed here.
  std::uint64_t unreadable = 0;
  for (const LeftOut& item : scan.left_out) unreadable += item.kind == LeftOut::unreadable;
  if (options.verbosity() != Verbosity::quiet) {
    say("would create " +
        (options.out == "-" ? std::string("standard output") : host_shown(options.out)) + ": " +
        counted(scan.files.size(), "member") + ", " + counted(bytes, "byte") + "; " +
        counted(names_mapped(scan), "name") + " mapped" + left_out_text(scan.left_out, 0) +
        not_kept_text(rounded) + "; nothing written");
  }
  return unreadable != 0 ? EXIT_LEFT_OUT : EXIT_OK;
}

}  // namespace

// Any other text falls through to automatic, so this function never refuses a method; an unknown
// one has to be caught before it gets here.
MethodChoice method_choice(const std::string& method) {
  if (method == "2") return MethodChoice::stored;
  if (method == "10") return MethodChoice::method10;
  if (method == "11") return MethodChoice::method11;
  return MethodChoice::automatic;
}

std::string self_name_for(const std::optional<std::string>& given, const std::string& out,
                          bool strict, Verbosity verbosity) {
  if (given) {
    // A given name is used exactly or refused: it is neither upper-cased nor shortened, unlike one
    // taken from OUT.
    const std::optional<std::string> name = dos_names::utf8_to_cp437(*given);
    if (!name || !dos_names::is_valid_name(*name)) {
      throw ToolError(EXIT_REFUSED, "--name " + host_shown(*given) +
                                        " is not a valid DOS 8.3 file name in upper case");
    }
    return *name;
  }
  if (out == "-") return STDOUT_SELF_NAME;
  const std::string file_name = std::filesystem::path(out).filename().string();
  std::optional<std::string> name = dos_names::utf8_to_cp437(file_name);
  if (name) {
    // Upper-casing works on single bytes, so it has to follow the conversion to code page 437. The
    // cast to unsigned char keeps bytes above 127 from being passed as negative values.
    for (char& c : *name) c = static_cast<char>(dos_names::to_upper(static_cast<unsigned char>(c)));
    if (dos_names::is_valid_name(*name)) return *name;
  }
  // shorten gets the host name as it was, not the upper-cased copy, which may not exist if the
  // conversion failed. With strict the result is only suggested in the error; otherwise it is
  // used, and quiet merely drops the warning.
  const std::string mapped = dos_names::shorten(file_name);
  if (strict) {
    throw ToolError(EXIT_REFUSED, "the self name from " + host_shown(file_name) +
                                      " is not a valid 8.3 name (it would be " + shown(mapped) +
                                      "); give --name");
  }
  if (verbosity != Verbosity::quiet) {
    warn("self name " + shown(mapped) + " (" + host_shown(file_name) + " is not a valid 8.3 name)");
  }
  return mapped;
}

InputOptions input_options(const InputArguments& arguments, bool strict,
                           std::vector<std::string> outputs) {
  InputOptions options;
  options.directory = arguments.directory;
  options.excludes = arguments.excludes;
  options.dereference = arguments.dereference;
  options.strict = strict;
  options.outputs = std::move(outputs);
  return options;
}

int run_create(const CreateOptions& options) {
  const Verbosity verbosity = options.verbosity();
  // Everything that can be refused cheaply is refused before any packing.
  const OutputFile::Existing existing =
      options.force ? OutputFile::Existing::replace : OutputFile::Existing::refuse;
  OutputFile::check(options.out, existing);
  if (options.map) {
    if (*options.map == "-") throw ToolError(EXIT_USAGE, "--map needs a file, not -");
    OutputFile::check(*options.map, existing);
    // Both outputs are committed at the end, so if they named one file, the archive would take the
    // place of the map just written.
    if (OutputFile::same_file(*options.map, options.out)) {
      throw ToolError(EXIT_USAGE, "--map " + host_shown(*options.map) + " is OUT itself");
    }
  }
  std::optional<Image> image;
  std::string self_name;
  if (!options.archive_only) {
    image = load_image(options.image, options.host);
    self_name = self_name_for(options.name, options.out, options.strict, verbosity);
  }
  std::optional<std::string> remark;
  if (options.remark) remark = remark_for_dos(*options.remark);
  if (options.remark_file) {
    // When a remark text and a remark file are both set, the file's text wins. The limit applies
    // to the bytes in the file, before conversion, so a UTF-8 é counts as two although code page
    // 437 holds it in one.
    const std::vector<std::uint8_t> bytes =
        read_whole_file(*options.remark_file, REMARK_KEPT, "remark");
    remark = remark_for_dos(std::string(bytes.begin(), bytes.end()));
  }

  // The scan is told every path this run writes, so that an output lying inside an input directory
  // can be recognised.
  std::vector<std::string> outputs = {options.out};
  if (options.map) outputs.push_back(*options.map);
  const InputScan scan =
      scan_inputs(options.inputs, input_options(options, options.strict, outputs),
                  verbosity == Verbosity::quiet);
  if (scan.files.empty()) {
    // Nothing could be read at all: that is an error, not an empty archive.
    std::vector<const LeftOut*> unreadable;
    for (const LeftOut& item : scan.left_out) {
      if (item.kind == LeftOut::unreadable) unreadable.push_back(&item);
    }
    if (!unreadable.empty()) {
      // All but the last unreadable input become warnings, and the last one goes into the error
      // that ends the command: of three, two are warned of and the third is thrown. --allow-empty
      // does not help here, as it is looked at only afterwards.
      for (std::size_t i = 0; i + 1 < unreadable.size(); ++i) {
        warn("cannot read " + host_shown(unreadable[i]->host_path) + ": " + unreadable[i]->why);
      }
      throw ToolError(EXIT_INPUT, "cannot read " + host_shown(unreadable.back()->host_path) + ": " +
                                      unreadable.back()->why + "; nothing to pack");
    }
    if (!options.allow_empty) {
      throw ToolError(EXIT_INPUT,
                      "no file to pack; nothing written (give --allow-empty for an archive "
                      "without members)");
    }
  }
  // Placed after the scan and the early checks, so a dry run meets the same refusals, but before
  // any OutputFile is constructed.
  if (options.dry_run) return dry_run(options, scan);
  if (verbosity != Verbosity::quiet) report_mappings(scan);
  report_left_out(scan.left_out, verbosity);

  OutputFile out(options.out, existing, image ? 0777 : 0666);
  std::optional<OutputFile> map;
  if (options.map) map.emplace(*options.map, existing, 0666);
  // The image has to be written before the writer gets its first member, because the sink below
  // appends to the same output as packing goes on.
  if (image) out.write(bound_image(*image, self_name));
  ArchiveWriter::Options writer_options;
  writer_options.level = options.level;
  // The limit is for image and archive together, so the archive gets what the image leaves: with a
  // maximum of 1000 and an image of 300, it may take 700. A bare archive gets no such limit here.
  if (image) writer_options.size_limit = DELIVERABLE_SIZE_MAX - image->bytes.size();
  // The sink holds out by reference. Since out is declared before writer, it is destroyed after it
  // and outlives every call.
  writer_options.member_sink = [&out](std::span<const std::uint8_t> bytes) { out.write(bytes); };
  ArchiveWriter writer(writer_options);
  if (remark) writer.add_archive_remark(*remark);

  const MethodChoice method = method_choice(options.method);
  std::vector<PackStep> steps;
  for (const InputFile& file : scan.files) {
    steps.push_back(step_for(file, method));
  }
  // Lines about the members go to standard output, unless the archive does.
  const auto report = [&out](const std::string& line) {
    if (out.is_standard_output()) {
      warn(line);
    } else {
      say(line);
    }
  };
  std::vector<const InputFile*> sources;
  PackSettings settings;
  settings.level = options.level;
  settings.jobs = job_count(options.jobs);
  settings.verbosity = verbosity;
  PackTally tally;
  pack_members(writer, steps, settings, tally, [&](const PackStep& step, const WrittenMember& m) {
    // This must come before the verbosity test: the map needs an entry for each member, however
    // little is printed.
    sources.push_back(step.file);
    if (verbosity != Verbosity::verbose) return;
    report("packed " + shown_path(composed_path(m.stored_path, m.name)) + " <- " +
           host_shown(step.file->host_path) + " (method " + std::to_string(m.method) + ", " +
           std::to_string(m.unpacked_size) + " -> " + std::to_string(m.packed_size) + " bytes)");
  });
  // The scan found files, or --allow-empty was given, but reading can still fail during packing.
  // Throwing here comes before either commit.
  if (tally.members == 0 && !options.allow_empty) {
    throw ToolError(EXIT_INPUT, "no file could be packed; nothing written");
  }
  const bool one_file = warn_of_one_file(writer.members(), self_name, verbosity);
  out.write(writer.finish());
  // The map is in place before OUT, or neither is.
  if (map) {
    const std::string text = map_text(options.out, scan, writer.members(), sources);
    map->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    map->commit();
  }
  out.commit();

  // Files can turn out unreadable in the scan or later while being packed, and the exit code must
  // cover both: one from the scan and two from packing make 3 and give EXIT_LEFT_OUT, even when
  // quiet.
  std::uint64_t unreadable = tally.unreadable;
  for (const LeftOut& item : scan.left_out) unreadable += item.kind == LeftOut::unreadable;
  if (verbosity != Verbosity::quiet) {
    // Built after the commit, so "created" is said only of an output that is in place. The saving
    // is left out when no bytes went in, since there is nothing to take a share of; 1000 in and
    // 380 out show as 62% saved.
    const std::string line =
        "created " +
        (options.out == "-" ? std::string("standard output") : host_shown(options.out)) + ": " +
        counted(tally.members, "member") + ", " + std::to_string(tally.bytes_in) + " bytes in, " +
        std::to_string(tally.bytes_out) + " out" +
        (tally.bytes_in != 0 ? " (" + saved_text(tally.bytes_out, tally.bytes_in) + " saved)"
                             : std::string()) +
        "; " + counted(names_mapped(scan), "name") + " mapped" +
        left_out_text(scan.left_out, tally.unreadable) + not_kept_text(tally.rounded) +
        one_file_text(one_file);
    report(line);
  }
  return unreadable != 0 ? EXIT_LEFT_OUT : EXIT_OK;
}
