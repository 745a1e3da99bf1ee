// One input file read and packed for the archive, as a job of its own (create and add run several
// at once). The file is opened without following a link and without waiting on a FIFO, and must
// be the regular file the scan found (same device and inode): a file swapped since is left out. A
// file whose size or modification time changes while it is read is read again, once; when it
// changes again it is left out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "packer/archive_writer.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"

struct PackedInput {
  bool read = false;  // false: left out, why says why
  std::string why;
  PackedData packed;
  std::uint16_t crc = 0;
  std::uint32_t size = 0;  // bytes read
  time_t mtime = 0;        // as the opened file has it
  long mtime_nanoseconds = 0;
  mode_t mode = 0;
};

// Reads and packs file. ArchiveError when it is larger than a member can be.
PackedInput pack_input(const InputFile& file, MethodChoice method, int level);

// The most memory one job packing size bytes with method holds at once: the bytes read, the
// packed forms it compares and the encoders' working memory.
std::uint64_t packing_memory(std::uint64_t size, MethodChoice method);

// One member of an archive being written, in archive order: a host file packed now, or a member
// taken over as it is (add, delete and remark keep the members of the archive they rewrite).
struct PackStep {
  NewMember member;                   // name, stored path, method, remarks, name tail
  const InputFile* file = nullptr;    // packed from this file (date and time from it), or
  std::function<PackedInput()> take;  // the packed data of a kept member, which is written
  std::optional<MemberHeader> kept;   // with this header and these records, as they stand
  std::vector<KeptRecord> kept_records;
};

// The step that packs a scanned host file with the method chosen for every new member.
PackStep step_for(const InputFile& file, MethodChoice method);

// What a run of pack_members did, for the summary line and the exit code.
struct PackTally {
  std::uint64_t members = 0;
  std::uint64_t bytes_in = 0;    // unpacked
  std::uint64_t bytes_out = 0;   // packed
  std::uint64_t unreadable = 0;  // host files left out
  std::uint64_t rounded = 0;     // host file times not on an even second
};

struct PackSettings {
  int level = 2;  // method 11 effort
  unsigned jobs = 1;
  Verbosity verbosity = Verbosity::normal;
};

// Adds the steps to writer in their order, packing up to settings.jobs files at once. A host
// file that cannot be read is warned of and left out. added is told of each member added.
using AddedMember = std::function<void(const PackStep&, const WrittenMember&)>;
void pack_members(ArchiveWriter& writer, const std::vector<PackStep>& steps,
                  const PackSettings& settings, PackTally& tally, const AddedMember& added = {});

// The parts of a summary line: "; left out: 1 symbolic link, 2 empty directories" (empty when
// nothing was), counting files the packing could not read beside what the scan left out; and
// "; not kept: 5 times rounded to 2 seconds".
std::string left_out_text(const std::vector<LeftOut>& left_out, std::uint64_t unreadable);
std::string not_kept_text(std::uint64_t rounded);

// Tells of what the scan left out: unreadable inputs always (warnings), the rest unless quiet.
void report_left_out(const std::vector<LeftOut>& left_out, Verbosity verbosity);

// What the extractor would make of the members written, warned of unless quiet: members of one
// name in different folders, which a run without /P writes to one file (the last one stays),
// named in one warning; and, for a deliverable (self_name not empty), a member of its own name,
// which on DOS would replace the running deliverable. True when there were members of one name.
bool warn_of_one_file(const std::vector<WrittenMember>& members, const std::string& self_name,
                      Verbosity verbosity);

// The summary's note for that: "; run it with /P" (empty without such members).
std::string one_file_text(bool members_of_one_name);
