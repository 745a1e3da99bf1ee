// Reading an archive for inspection with the extractor's own rules (archive/header_reader.h,
// archive/ext_records.h): member headers judged by its validity test with the same recovery past
// damaged ones, and the extended records processed entry by entry as its member loop does, so
// that every member gets the stored path and remarks the extractor would give it and every damage
// is reported where the extractor reports it, in its words. The file is read through a byte
// source, a header or record at a time: memory grows with the number of members, not the size of
// the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "inspect/byte_source.h"
#include "inspect/container.h"
#include "inspect/host_record.h"

// One line the extractor would show while reading the archive: a warning about damage, the count
// of bytes skipped, or a remark.
struct Notice {
  enum Kind { warning, remark } kind;
  std::string text;          // warnings in the extractor's words; remarks as stored (code page 437)
  std::uint32_t unkept = 0;  // bytes of a remark behind the REMARK_KEPT kept in text
};

// The most bytes of one remark kept in memory; the rest is counted, not kept.
inline constexpr std::size_t REMARK_KEPT = 1 << 20;

struct ListedMember {
  MemberHeader header;             // as read (for a header found by the recovery scan, its bytes)
  std::uint32_t header_offset;     // file offset of the header's first byte
  std::uint32_t data_offset;       // file offset of the first byte of its packed data
  std::string name;                // the name field up to its NUL (all 13 bytes when it has none)
  std::string stored_path;         // from the records, as the extractor assigns them
  std::vector<Notice> before;      // the header's damage, shown before the member
  std::vector<Notice> records;     // its remarks and any damaged record met while reading them
  bool data_cut;                   // the file ends before all packed_size bytes of data
  std::optional<HostRecord> host;  // its host record (the last one of its entry), if any
};

// One extended record where it lies in the file, whatever its type: what a rewrite copies as it
// stands.
struct RecordPlace {
  std::uint32_t offset;  // of its 8-byte header
  std::uint8_t type;
  std::uint16_t entry;
  std::uint32_t length;
};

struct ArchiveContents {
  Container container;
  std::vector<Notice> archive_records;  // remarks of the archive and damage met reading them
  std::vector<ListedMember> members;
  std::vector<Notice> after;  // damage met after the last member (the member list's end)
  bool damaged = false;       // any warning at all, or a member whose data the file cuts
  // Every complete record behind the end marker, in file order, walked by their lengths up to a
  // record of type 0, a damaged one or the end of the file; records_end is where that walk
  // stopped: the bytes from there on (in a sound archive the two-byte final record alone).
  std::vector<RecordPlace> record_places;
  std::uint32_t records_end = 0;
};

// Reads the archive held in file (a bare archive or a deliverable; ContainerError otherwise).
// InputError when the file cannot be read.
ArchiveContents read_archive(const ByteSource& file);
ArchiveContents read_archive(std::span<const std::uint8_t> file);

// The same for an archive that begins at a known offset of file.
ArchiveContents read_archive_at(const ByteSource& file, const Container& container);
