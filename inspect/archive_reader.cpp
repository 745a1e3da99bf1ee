// Reading an archive for inspection: the extractor's header reader walks the members, then its
// record reader is stepped entry by entry; what they meet is kept as notices.
#include "inspect/archive_reader.h"

#include <algorithm>

#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/messages.h"
#include "archive/transfer.h"

namespace {

Notice warning(std::string text) { return {Notice::warning, std::move(text)}; }

// A cursor as the reader's rules take it: a small value, as a DOS handle is; its copies read and
// move the one cursor. The scan block is the reading's one buffer, shared by both cursors as the
// extractor's input buffer is.
struct CursorSource {
  SourceCursor* cursor;
  ScanBlock scan_block;

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done) {
    return cursor->read(into, count, done);
  }
  std::uint32_t position() { return cursor->position(); }
  void seek(std::uint32_t position) { cursor->seek(position); }
  ScanBlock block() { return scan_block; }
};

// What the readers meet, kept as notices where the extractor would print them.
struct Findings {
  std::vector<Notice>* notices = nullptr;

  void bad_header() { notices->push_back(warning(MSG_BAD_HEADER)); }
  void skipped(std::uint32_t count) {
    notices->push_back(warning(std::string(MSG_SKIPPED) + std::to_string(count) + MSG_BYTES));
  }
  // The cursor keeps the failure; the reader ends there and read_archive says why.
  void read_error(std::uint16_t) {}
};

// The header reader's surroundings: a cursor of its own on the file, the header and its scan
// position.
struct HeaderWalk : Findings {
  HeaderWalk(SourceCursor& cursor, ScanBlock block) : source_{&cursor, block} {}

  CursorSource source() { return source_; }
  MemberHeader& header() { return header_; }
  std::uint32_t& scan_position() { return scan_position_; }

  CursorSource source_;
  MemberHeader header_{};
  std::uint32_t scan_position_ = 0;
};

// The record reader's surroundings: a second cursor, as the extractor's second handle.
struct RecordWalk : Findings {
  RecordWalk(SourceCursor& cursor, ScanBlock block) : source_{&cursor, block} {}

  CursorSource source() { return source_; }
  ExtRecordHeader& record() { return record_; }
  std::uint16_t& entry_number() { return entry_number_; }
  std::uint32_t& scan_position() { return scan_position_; }
  char* stored_path() { return stored_path_; }

  void remark_chunk(const char* text, std::uint16_t count) {
    const std::size_t room = REMARK_KEPT - std::min(REMARK_KEPT, remark_.size());
    remark_.append(text, std::min<std::size_t>(count, room));
    unkept_ += static_cast<std::uint32_t>(count - std::min<std::size_t>(count, room));
  }
  void remark_end(std::uint16_t) {
    notices->push_back({Notice::remark, std::move(remark_), unkept_});
    remark_.clear();
    unkept_ = 0;
  }

  // The records of the next entry; stored_path is what they leave as its stored path.
  void process_entry(std::string& stored_path, std::vector<Notice>& into) {
    notices = &into;
    stored_path_[0] = '\0';
    process_ext_records_with(*this);
    stored_path = stored_path_;
  }

  CursorSource source_;
  ExtRecordHeader record_{};
  std::uint16_t entry_number_ = 0;
  std::uint32_t scan_position_ = 0;
  char stored_path_[STORED_PATH_SIZE] = {};
  std::string remark_;
  std::uint32_t unkept_ = 0;
};

bool any_warning(const std::vector<Notice>& notices) {
  return std::any_of(notices.begin(), notices.end(),
                     [](const Notice& n) { return n.kind == Notice::warning; });
}

void check_read(const SourceCursor& cursor) {
  if (cursor.failure() != 0) throw InputError(cursor.failure_text());
}

void read_exactly(const ByteSource& file, std::uint64_t at, void* into, std::size_t count,
                  std::size_t& done) {
  if (const int error = file.read_at(at, into, count, done); error != 0) {
    SourceCursor cursor(file, static_cast<std::uint32_t>(at));
    std::uint16_t ignored = 0;
    cursor.read(into, 1, ignored);
    throw InputError(cursor.failure_text());
  }
}

// The records by their lengths, as they lie, and the host records among them given to their
// members.
void walk_records(const ByteSource& file, std::uint32_t start, ArchiveContents& contents) {
  std::uint64_t at = start;
  for (;;) {
    ExtRecordHeader header;
    std::size_t done = 0;
    if (at + RECORD_HEADER_SIZE > file.size()) break;
    read_exactly(file, at, &header, RECORD_HEADER_SIZE, done);
    if (done < RECORD_HEADER_SIZE || header.marker != RECORD_MARKER || header.type == RECORD_END) {
      break;
    }
    if (at + RECORD_HEADER_SIZE + header.length > file.size()) break;
    contents.record_places.push_back(
        {static_cast<std::uint32_t>(at), header.type, header.entry, header.length});
    if (header.type == RECORD_HOST && header.entry >= 1 &&
        header.entry <= contents.members.size() && header.length > HOST_RECORD_FIXED_SIZE &&
        header.length <= HOST_RECORD_FIXED_SIZE + HOST_PATH_MAX) {
      std::vector<std::uint8_t> data(header.length);
      read_exactly(file, at + RECORD_HEADER_SIZE, data.data(), data.size(), done);
      if (std::optional<HostRecord> host = parse_host_record(data)) {
        contents.members[header.entry - 1].host = std::move(host);
      }
    }
    at += RECORD_HEADER_SIZE + header.length;
  }
  contents.records_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, file.size()));
}

}  // namespace

ArchiveContents read_archive(const ByteSource& file) {
  return read_archive_at(file, recognise_container(file));
}

ArchiveContents read_archive(std::span<const std::uint8_t> file) {
  return read_archive(MemorySource(file));
}

ArchiveContents read_archive_at(const ByteSource& file, const Container& container) {
  if (file.size() > 0xFFFFFFFFu) throw ContainerError("is larger than any archive can be (4 GiB)");
  ArchiveContents contents;
  contents.container = container;
  std::vector<std::uint8_t> block(LARGEST_BUFFER_SIZE);
  const ScanBlock scan_block = {block.data(), LARGEST_BUFFER_SIZE};

  SourceCursor headers(file, container.archive_offset);
  HeaderWalk walk(headers, scan_block);
  for (;;) {
    ListedMember member{};
    walk.notices = &member.before;
    if (!read_member_header_with(walk)) {
      contents.after = std::move(member.before);
      break;
    }
    member.header = walk.header_;
    member.header_offset = walk.scan_position_ - 1;
    member.data_offset = headers.position();
    std::size_t name_length = 0;
    while (name_length < MEMBER_NAME_SIZE && member.header.name[name_length] != '\0') ++name_length;
    member.name.assign(member.header.name, name_length);
    member.data_cut =
        static_cast<std::uint64_t>(member.data_offset) + member.header.packed_size > file.size();
    headers.seek(next_header_position(member.data_offset, member.header));
    contents.members.push_back(std::move(member));
  }
  check_read(headers);

  // Entry 0 is processed before any member, then one entry per member.
  const std::uint32_t records_start = first_record_position(walk.scan_position_);
  SourceCursor record_cursor(file, records_start);
  RecordWalk records(record_cursor, scan_block);
  records.notices = &contents.archive_records;
  read_ext_record_with(records);
  std::string archive_path;
  records.process_entry(archive_path, contents.archive_records);
  for (ListedMember& member : contents.members) {
    records.process_entry(member.stored_path, member.records);
  }
  check_read(record_cursor);
  walk_records(file, records_start, contents);

  contents.damaged = any_warning(contents.archive_records) || any_warning(contents.after);
  for (const ListedMember& member : contents.members) {
    if (any_warning(member.before) || any_warning(member.records) || member.data_cut) {
      contents.damaged = true;
    }
  }
  return contents;
}
