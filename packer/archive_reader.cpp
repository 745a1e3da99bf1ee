// Reading an archive for inspection with the extractor's rules: the header walk with its recovery
// scan, then the record reader stepped entry by entry.
#include "packer/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/header_reader.h"
#include "driver/console.h"
#include "platform/file_position.h"

namespace {

constexpr std::uint32_t HEADER_SIZE = sizeof(MemberHeader);
constexpr std::uint32_t RECORD_HEADER_SIZE = sizeof(ExtRecordHeader);
constexpr std::uint32_t STORED_PATH_KEPT = STORED_PATH_SIZE - 1;

Notice warning(std::string text) { return {Notice::warning, std::move(text)}; }

Notice skipped(std::uint32_t count) {
  return warning(std::string(MSG_SKIPPED) + std::to_string(count) + MSG_BYTES);
}

// The archive's file as the extractor's handles see it: reads at any position, short at the end.
class File {
 public:
  explicit File(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

  // Copies up to count bytes from at; returns how many there were.
  std::uint32_t read(std::uint32_t at, void* into, std::uint32_t count) const {
    if (at >= size()) return 0;
    const std::uint32_t n = std::min(count, size() - at);
    std::memcpy(into, bytes_.data() + at, n);
    return n;
  }

  std::uint8_t byte(std::uint32_t at) const { return bytes_[at]; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The member list: headers read where they are expected, a damaged one followed by the scan for
// the next 0x1A whose 28 following bytes pass the extractor's validity test.
class HeaderWalk {
 public:
  explicit HeaderWalk(const File& file) : file_(file) {}

  // Reads the header expected at position; true for a member, with position on its data and
  // header_start on its first byte. False once the list has ended (end marker or end of file).
  bool next(std::uint32_t& position, MemberHeader& header, std::uint32_t& header_start,
            std::vector<Notice>& notices) {
    header_start = position;
    scan_position_ = forward_position(position, 1);
    clear(header);
    position = forward_position(position, file_.read(position, &header, HEADER_SIZE));
    if (header_is_valid(header)) return header.method != METHOD_END;

    notices.push_back(warning(MSG_BAD_HEADER));
    const std::uint32_t scan_start = scan_position_;
    std::uint32_t at = scan_start;
    for (;;) {
      if (at >= file_.size()) return false;
      if (file_.byte(at++) != MEMBER_MARKER) continue;
      scan_position_ = at;
      clear(header);
      header.marker = MEMBER_MARKER;
      at += file_.read(at, reinterpret_cast<std::uint8_t*>(&header) + 1, HEADER_SIZE - 1);
      if (header_is_valid(header)) break;
      at = scan_position_;
    }
    position = at;
    header_start = scan_position_ - 1;
    notices.push_back(skipped(scan_position_ - scan_start));
    return header.method != METHOD_END;
  }

  // Just past the marker byte of the last header read: the records begin one byte further on.
  std::uint32_t scan_position() const { return scan_position_; }

 private:
  // A short read leaves these values where bytes are missing, which judge as invalid.
  static void clear(MemberHeader& header) {
    std::memset(&header, 0xFF, sizeof header);
    header.marker = 0x00;
  }

  const File& file_;
  std::uint32_t scan_position_ = 0;
};

// The extended records, read in file order and processed for one entry after another.
class RecordReader {
 public:
  RecordReader(const File& file, std::uint32_t start) : file_(file), position_(start) {}

  // Processes the records of the entry that is due, then moves on to the next entry.
  void process_entry(std::string& stored_path, std::vector<Notice>& notices) {
    while (!ended_ && record_.entry == entry_number_) {
      const std::uint32_t data_start = position_;
      if (record_.type == RECORD_REMARK) {
        std::string text(std::min<std::uint32_t>(record_.length, file_.size()), '\0');
        const std::uint32_t n = file_.read(position_, text.data(), record_.length);
        text.resize(n);
        position_ = forward_position(position_, n);
        notices.push_back({Notice::remark, std::move(text)});
      } else {
        char path[STORED_PATH_SIZE] = {};
        const std::uint32_t wanted = std::min<std::uint32_t>(record_.length, STORED_PATH_KEPT);
        const std::uint32_t n = file_.read(position_, path, wanted);
        stored_path.assign(path, strnlen(path, n));
        position_ = forward_position(data_start, record_.length);
      }
      read_record(notices);
    }
    entry_number_ = static_cast<std::uint16_t>(entry_number_ + 1);
  }

  // Reads the next record of type 1 or 2 into record_, skipping other types; false (and the list
  // ended) at a type-0 record, a short read or the end of a damaged-record scan.
  bool read_record(std::vector<Notice>& notices) {
    for (;;) {
      scan_position_ = forward_position(position_, 1);
      const std::uint32_t n = file_.read(position_, &record_, RECORD_HEADER_SIZE);
      position_ = forward_position(position_, n);
      if (n < RECORD_HEADER_SIZE) return end_list();
      if (record_.marker != RECORD_MARKER && !scan(notices)) return false;
      if (record_.type == RECORD_END) return end_list();
      if (record_.type == RECORD_REMARK || record_.type == RECORD_STORED_PATH) return true;
      position_ = forward_position(position_, record_.length);
    }
  }

 private:
  bool end_list() {
    ended_ = true;
    return false;
  }

  // The recovery scan for the next 0xFE with 7 readable bytes behind it that could be the record
  // due: a type the reader acts on and an entry not below the one due.
  bool scan(std::vector<Notice>& notices) {
    notices.push_back(warning(MSG_BAD_HEADER));
    const std::uint32_t scan_start = scan_position_;
    std::uint32_t at = scan_start;
    for (;;) {
      if (at >= file_.size()) return end_list();
      if (file_.byte(at++) != RECORD_MARKER) continue;
      scan_position_ = at;
      const std::uint32_t n =
          file_.read(at, reinterpret_cast<std::uint8_t*>(&record_) + 1, RECORD_HEADER_SIZE - 1);
      at += n;
      if (n < RECORD_HEADER_SIZE - 1) return end_list();
      if (record_.type <= RECORD_STORED_PATH && record_.entry >= entry_number_) break;
      at = scan_position_;
    }
    position_ = at;
    record_.marker = RECORD_MARKER;
    notices.push_back(skipped(scan_position_ - scan_start));
    return true;
  }

  const File& file_;
  std::uint32_t position_;
  std::uint32_t scan_position_ = 0;
  std::uint16_t entry_number_ = 0;
  ExtRecordHeader record_{};
  bool ended_ = false;
};

bool any_warning(const std::vector<Notice>& notices) {
  return std::any_of(notices.begin(), notices.end(),
                     [](const Notice& n) { return n.kind == Notice::warning; });
}

}  // namespace

ArchiveContents read_archive(std::span<const std::uint8_t> file) {
  return read_archive_at(file, recognise_container(file));
}

ArchiveContents read_archive_at(std::span<const std::uint8_t> bytes, const Container& container) {
  if (bytes.size() > 0xFFFFFFFFu) throw ContainerError("is larger than any archive can be (4 GiB)");
  const File file(bytes);
  ArchiveContents contents;
  contents.container = container;

  HeaderWalk walk(file);
  std::uint32_t position = container.archive_offset;
  for (;;) {
    ListedMember member{};
    std::uint32_t header_start = 0;
    if (!walk.next(position, member.header, header_start, member.before)) {
      contents.after = std::move(member.before);
      break;
    }
    member.header_offset = header_start;
    member.data_offset = position;
    std::size_t name_length = 0;
    while (name_length < MEMBER_NAME_SIZE && member.header.name[name_length] != '\0') ++name_length;
    member.name.assign(member.header.name, name_length);
    member.data_cut =
        static_cast<std::uint64_t>(position) + member.header.packed_size > file.size();
    position = forward_position(position, member.header.packed_size);
    contents.members.push_back(std::move(member));
  }

  // The records begin one byte past the marker of the last header read: behind the end marker
  // of a sound archive. Entry 0 is processed before any member, then one entry per member.
  RecordReader records(file, forward_position(walk.scan_position(), 1));
  std::string archive_path;
  records.read_record(contents.archive_records);
  records.process_entry(archive_path, contents.archive_records);
  for (ListedMember& member : contents.members) {
    records.process_entry(member.stored_path, member.records);
  }

  contents.damaged = any_warning(contents.archive_records) || any_warning(contents.after);
  for (const ListedMember& member : contents.members) {
    if (any_warning(member.before) || any_warning(member.records) || member.data_cut) {
      contents.damaged = true;
    }
  }
  return contents;
}
