// sfxtool list: one row per member chosen (name, stored path, method, sizes, space saved, date and
// time, CRC), the remarks, the damage the extractor would report where it would report it, and
// totals; as a table or as JSON.
#include <cstdio>
#include <iostream>

#include "packer/dos_time.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/json.h"
#include "tools/sfxtool/member_target.h"
#include "tools/sfxtool/selection.h"

namespace {

const char* kind_name(ContainerKind kind) {
  // Without a default label the compiler can warn when a new kind is not handled; the return after
  // the switch covers a value outside the enumeration.
  switch (kind) {
    case ContainerKind::bare_archive:
      return "archive";
    case ContainerKind::deliverable:
      return "deliverable";
    case ContainerKind::dos_deliverable:
      return "dos deliverable";
  }
  return "archive";
}

std::string hex16(std::uint16_t value) {
  char text[8];
  // Padded to four digits, so 0x1A gives "001A".
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string remark_text(const std::string& cp437) {
  std::string text;
  for (const std::string& line : remark_lines(cp437)) {
    // Newlines go between lines only, none after the last; the JSON writer turns them into \n
    // escapes.
    if (!text.empty()) text.push_back('\n');
    text += line;
  }
  return text;
}

// Characters on the terminal of UTF-8 text (each code point one column).
std::size_t columns(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter such
  // as C3 A9 adds one.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
  // Measured in columns because a width counted in bytes would misalign names with accented
  // letters. Text wider than the column is kept whole and pushes the rest of the row to the right.
  const std::size_t used = columns(text);
  const std::string fill(used < width ? width - used : 0, ' ');
  return right ? fill + text : text + fill;
}

// A path in at most width columns: when longer, its end (the name and the folders nearest it)
// behind "...", so that the row stays within 80 columns; -v, -1 and --json give it whole.
std::string fitted(const std::string& utf8, std::size_t width) {
  if (columns(utf8) <= width) return utf8;
  std::size_t start = utf8.size();
  for (std::size_t kept = 0; kept < width - 3;) {
    --start;
    kept += (static_cast<unsigned char>(utf8[start]) & 0xC0) != 0x80;
  }
  return "..." + utf8.substr(start);
}

// The space saved as a fraction (JSON), or null for nothing packed.
void saved_value(JsonWriter& json, std::uint64_t packed, std::uint64_t unpacked) {
  // Tested first because dividing by zero would give a value that JSON cannot hold. 600 bytes
  // packed from 1000 give 0.4; a member that grew gives a negative number.
  if (unpacked == 0) {
    json.null();
  } else {
    json.value(1.0 - static_cast<double>(packed) / static_cast<double>(unpacked));
  }
}

std::string mode_text(std::uint16_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// The columns a row leaves its path: 80 less the 54 of sizes, space saved, method, date and time.
constexpr std::size_t PATH_COLUMNS = 26;

// The table: what fits 80 columns (sizes, space saved, method, date and time to the minute, the
// member's path with '/', its start cut off when longer than 26 columns), and with -v the
// seconds, CRC, offset, the whole path and the host path and mode kept.
void print_table(const std::string& file, const ArchiveContents& c,
                 const std::vector<const ListedMember*>& chosen, Verbosity verbosity) {
  // Quiet: the damage alone, which is what the exit code tells of.
  if (verbosity == Verbosity::quiet) {
    print_notices(c.archive_records, "", false);
    for (const ListedMember& m : c.members) {
      print_notices(m.before, "", false);
      print_notices(m.records, "", false);
    }
    print_notices(c.after, "");
    return;
  }
  const bool verbose = verbosity == Verbosity::verbose;
  std::cout << "Archive: " << (file == "-" ? std::string("standard input") : host_shown(file))
            << " (" << kind_name(c.container.kind);
  if (c.container.kind != ContainerKind::bare_archive) {
    std::cout << ", archive at offset " << c.container.archive_offset << ", self name "
              << (c.container.self_name.empty() ? "(none)" : shown(c.container.self_name));
  }
  std::cout << ")\n";
  print_notices(c.archive_records, "Remark: ");

  std::cout << "  Packed  Unpacked  Saved  Method  Date        "
            << (verbose ? "Time      CRC      Offset" : "Time ") << "  Name\n"
            << "--------  --------  -----  ------  ----------  "
            << (verbose ? "--------  ----  ---------" : "-----") << "  ----\n";

  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::size_t next = 0;  // damage of members not chosen is shown all the same
  for (const ListedMember& m : c.members) {
    const bool is_chosen = next < chosen.size() && chosen[next] == &m;
    if (!is_chosen) {
      print_notices(m.before, "", false);
      print_notices(m.records, "", false);
      continue;
    }
    ++next;
    print_notices(m.before, "  Remark: ");
    const MemberHeader& h = m.header;
    const std::string time = format_dos_time(h.time);
    std::cout << padded(std::to_string(h.packed_size), 8, true) << "  "
              << padded(std::to_string(h.unpacked_size), 8, true) << "  "
              << padded(saved_text(h.packed_size, h.unpacked_size), 5, true) << "  "
              << padded(std::to_string(h.method), 6, true) << "  " << format_dos_date(h.date)
              << "  "
              << (verbose ? time + "  " + hex16(h.crc) + "  " +
                                padded(std::to_string(m.header_offset), 9, true)
                          : time.substr(0, 5))
              << "  " << (verbose ? member_path(m) : fitted(member_path(m), PATH_COLUMNS));
    if (verbose && m.host) {
      std::cout << " <- " << host_shown(m.host->path) << " (" << mode_text(m.host->mode) << ")";
    }
    std::cout << '\n';
    if (m.data_cut) std::cout << "  (the file ends inside this member's data)\n";
    const std::string refused = target_of(m, TargetChoice{}).refused;
    if (!refused.empty()) std::cout << "  (extract refuses it: " << refused << ")\n";
    print_notices(m.records, "  Remark: ");
    packed += h.packed_size;
    unpacked += h.unpacked_size;
  }
  print_notices(c.after, "");
  std::cout << "--------  --------  -----\n"
            << padded(std::to_string(packed), 8, true) << "  "
            << padded(std::to_string(unpacked), 8, true) << "  "
            << padded(saved_text(packed, unpacked), 5, true) << "  "
            << counted(chosen.size(), "member") << '\n';
}

// -1: the paths alone, as extract writes them.
void print_names(const ArchiveContents& c, const std::vector<const ListedMember*>& chosen,
                 bool dos_names) {
  print_notices(c.archive_records, "", false);
  std::size_t next = 0;
  for (const ListedMember& m : c.members) {
    print_notices(m.before, "", false);
    if (next < chosen.size() && chosen[next] == &m) {
      ++next;
      std::cout << (m.host && !dos_names ? host_shown(m.host->path) : member_path(m)) << '\n';
    }
    print_notices(m.records, "", false);
  }
  print_notices(c.after, "");
}

void add_notices(JsonWriter& json, const std::vector<Notice>& notices, Notice::Kind kind) {
  for (const Notice& notice : notices) {
    // One list can hold several kinds, so callers pass it once per kind to sort it into the
    // "remarks" and "warnings" arrays. Only remarks go through the code page conversion; other
    // text is written as it is.
    if (notice.kind != kind) continue;
    json.value(kind == Notice::remark ? remark_text(notice.text) : notice.text);
  }
}

void print_json(const std::string& file, const ArchiveContents& c,
                const std::vector<const ListedMember*>& chosen) {
  JsonWriter json;
  json.begin_object();
  json.host_string("file", file);
  json.key("kind").value(kind_name(c.container.kind));
  json.key("archive_offset").value(static_cast<std::uint64_t>(c.container.archive_offset));
  json.key("self_name").value(shown(c.container.self_name));
  json.key("remarks").begin_array();
  add_notices(json, c.archive_records, Notice::remark);
  json.end_array();
  json.key("warnings").begin_array();
  add_notices(json, c.archive_records, Notice::warning);
  add_notices(json, c.after, Notice::warning);
  json.end_array();

  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  json.key("members").begin_array();
  for (const ListedMember* chosen_member : chosen) {
    const ListedMember& m = *chosen_member;
    const MemberHeader& h = m.header;
    json.begin_object();
    json.key("name").value(shown(m.name));
    json.key("path").value(shown_path(m.stored_path));
    json.key("dos_path").value(shown(m.stored_path));
    json.key("member").value(member_path(m));
    // Why extract (and the extractor) would refuse the member; null when it is written.
    const std::string refused = target_of(m, TargetChoice{}).refused;
    json.key("refused");
    if (refused.empty()) {
      json.null();
    } else {
      json.value(refused);
    }
    if (m.host) {
      json.host_string("host_path", m.host->path);
      json.key("mode").value(mode_text(m.host->mode));
    } else {
      json.key("host_path").null();
      json.key("mode").null();
    }
    json.key("method").value(static_cast<std::uint64_t>(h.method));
    json.key("packed_size").value(static_cast<std::uint64_t>(h.packed_size));
    json.key("unpacked_size").value(static_cast<std::uint64_t>(h.unpacked_size));
    json.key("saved");
    saved_value(json, h.packed_size, h.unpacked_size);
    json.key("date").value(format_dos_date(h.date));
    json.key("time").value(format_dos_time(h.time));
    json.key("crc").value(hex16(h.crc));
    json.key("header_offset").value(static_cast<std::uint64_t>(m.header_offset));
    json.key("data_cut").value(m.data_cut);
    json.key("remarks").begin_array();
    add_notices(json, m.records, Notice::remark);
    json.end_array();
    json.key("warnings").begin_array();
    add_notices(json, m.before, Notice::warning);
    add_notices(json, m.records, Notice::warning);
    json.end_array();
    json.end_object();
    packed += h.packed_size;
    unpacked += h.unpacked_size;
  }
  json.end_array();
  json.key("totals").begin_object();
  json.key("members").value(static_cast<std::uint64_t>(chosen.size()));
  json.key("packed_size").value(packed);
  json.key("unpacked_size").value(unpacked);
  json.key("saved");
  saved_value(json, packed, unpacked);
  json.end_object();
  json.key("damaged").value(c.damaged);
  json.end_object();
  std::cout << json.text();
}

}  // namespace

int run_list(const ListOptions& options) {
  const OpenedArchive archive = open_archive(options.file);
  Selection selection(options.patterns);
  const std::vector<const ListedMember*> chosen = selection.choose(archive.contents.members);
  if (options.json) {
    print_json(options.file, archive.contents, chosen);
  } else if (options.names) {
    print_names(archive.contents, chosen, options.dos_names);
  } else {
    print_table(options.file, archive.contents, chosen, options.verbosity());
  }
  finish_standard_output();
  const bool unmatched = report_unmatched(selection);
  return archive.contents.damaged || unmatched ? EXIT_DAMAGED : EXIT_OK;
}
