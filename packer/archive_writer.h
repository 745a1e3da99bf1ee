// The archive writer: member headers with their packed data (stored, method 10 or method 11, or
// the smallest of the three), the end marker, the extended records (stored paths and remarks of
// the archive and of members) and the final record. It refuses whatever the format cannot hold,
// and writes files only whole: through a temporary file renamed into place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "inspect/host_record.h"

// Input the format cannot hold, or a file that cannot be written; the message says which and why.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MethodChoice {
  automatic,  // the smallest of stored, method 10 and method 11 (stored on a tie)
  stored,     // method 2
  method10,
  method11,
};

// An archive and the image it is bound to stay below 2 GiB, the most a DOS file can hold.
inline constexpr std::uint64_t DELIVERABLE_SIZE_MAX = 0x7FFFFFFF;

// An extended record copied as it stands: its type and data (its entry is given where it is
// written).
struct KeptRecord {
  std::uint8_t type;
  std::string data;
};

struct NewMember {
  std::string name;             // DOS 8.3 name, upper case, code page 437
  std::string stored_path;      // "" or a relative DOS directory path ending in '\': "DOCS\OLD\"
  std::uint16_t date = 0x0021;  // 1980-01-01
  std::uint16_t time = 0;
  MethodChoice method = MethodChoice::automatic;
  std::optional<std::string> remark;      // the member's remark, code page 437, no NUL bytes
  std::vector<std::string> more_remarks;  // further remarks, shown after it in this order
  // Bytes left in the name field behind the name's NUL; zeros where this is shorter.
  std::string name_tail;
  std::optional<HostRecord> host;  // the host path and mode, written as a host record
  // Records written after those above, as they stand (a replaced member's remarks and records
  // of other types).
  std::vector<KeptRecord> extra_records;
};

// What the writer put into the archive for one member.
struct WrittenMember {
  std::string name;
  std::string stored_path;
  std::uint8_t method;
  std::uint32_t packed_size;
  std::uint32_t unpacked_size;
  std::uint16_t crc;
  std::uint16_t date;
  std::uint16_t time;
  std::optional<HostRecord> host;
};

// A file that cannot be read; the message names it and says why.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member's bytes packed by one method.
struct PackedData {
  std::uint8_t method;
  std::vector<std::uint8_t> bytes;
};

// Packs data with the chosen method (level applies to method 11); automatic keeps the smallest
// result. Data over 30,081,023 bytes is refused.
PackedData pack_member(std::span<const std::uint8_t> data, MethodChoice method, int level);

// True when path may be a member's stored path: at most 79 bytes of valid 8.3 directory names,
// each followed by '\', or empty.
bool stored_path_is_valid(std::string_view path);

class ArchiveWriter {
 public:
  struct Options {
    int level = 2;  // method 11 level, 1 (fastest) to 3 (smallest)
    // One stored-path record for every member, of length 0 when its path is empty; otherwise
    // records only for members with a path.
    bool path_record_per_member = true;
    std::uint64_t size_limit = DELIVERABLE_SIZE_MAX;  // largest archive accepted
    // When set, each member's header and packed data are handed here as the member is added,
    // not kept: finish() then gives only what follows the members. Memory stays that of the
    // records, whatever the size of the archive.
    std::function<void(std::span<const std::uint8_t>)> member_sink;
  };

  ArchiveWriter();
  explicit ArchiveWriter(Options options);

  // A remark of the archive itself (entry 0): code page 437 text without NUL bytes. The extractor
  // shows each one and asks "Continue?" after it.
  void add_archive_remark(std::string text);
  // Any record of the archive itself, as it stands; in order with the remarks.
  void add_archive_record(KeptRecord record);

  // Packs and adds one member. Refuses (ArchiveError) a name that is not a valid 8.3 name, a
  // stored path the format cannot hold, data over 30,081,023 bytes, a remark with a NUL, the same
  // path and name twice, and an archive that would grow over its size limit.
  const WrittenMember& add(const NewMember& member, std::span<const std::uint8_t> data);

  // Reads the host file at path and adds it as a member whose date and time are the file's
  // modification time (those of member are replaced), clamped into the range DOS holds; clamped
  // tells whether that was needed. ReadError when the file cannot be read; a file over
  // 30,081,023 bytes is refused (ArchiveError) before it is read.
  const WrittenMember& add_file(NewMember member, const std::string& path, bool& clamped);

  // Adds a member already packed with method (2, 10 or 11), its CRC and unpacked size given.
  const WrittenMember& add_packed(const NewMember& member, const PackedData& packed,
                                  std::uint16_t crc, std::uint32_t unpacked_size);

  // Adds a member exactly as another archive holds it: its header (any method, the name field
  // whole), its packed data and its records, renumbered to its new place. Only its size and the
  // archive's limits are checked.
  const WrittenMember& add_kept(const MemberHeader& header, std::span<const std::uint8_t> data,
                                const std::vector<KeptRecord>& records);

  // A record written behind the records of all members, with its own entry number, as it stands
  // (one no member reaches: of an entry beyond the members, or held back by an earlier one).
  void add_trailing_record(std::uint16_t entry, KeptRecord record);
  // Bytes written behind the final record, as they stand.
  void set_tail(std::vector<std::uint8_t> tail);

  const std::vector<WrittenMember>& members() const { return written_; }

  // The archive: the members (unless they went to member_sink), the end marker, the extended
  // records and the final record.
  std::vector<std::uint8_t> finish() const;

  // Bytes of the archive so far: the members added and what finish() would add behind them.
  std::uint64_t size() const;

 private:
  struct Record {
    std::uint8_t type;
    std::uint32_t entry;
    std::string data;
  };

  void check_member(const NewMember& member, std::uint64_t packed_size);
  void check_size(const std::string& name, std::uint64_t packed_size, std::uint64_t records);
  // Appends the header and data, and the member's records under its entry number.
  void put_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                  std::vector<Record> records);
  // The stored-path and remark records member number entry gets.
  std::vector<Record> records_of(const NewMember& member, std::uint32_t entry) const;

  Options options_;
  std::vector<std::uint8_t> members_;  // headers and packed data, back to back (without a sink)
  std::uint64_t members_size_ = 0;     // their size, kept or handed to the sink
  std::vector<WrittenMember> written_;
  std::vector<Record> records_;       // in file order: entry 0 first, then by member
  std::vector<Record> trailing_;      // behind them, with their own entries
  std::vector<std::uint8_t> tail_;    // behind the final record
  std::set<std::string> full_names_;  // stored path and name of every member, for duplicates
  std::uint64_t records_size_ = 0;
};

// A file that cannot be written; the message names it and says why.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes bytes as the file at path with the given mode (less the umask) through the disk writer
// (host/staged_files.h): first into a temporary file beside it, put in place once complete, so
// that path holds either its old content or all of the new (and a file that appeared at a path
// that was free is kept). Throws WriteError when the file cannot be written.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           mode_t mode);
