// The archive writer: packing members, laying out headers and records, and whole-file writes.
#include "packer/archive_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/methods.h"
#include "host/staged_files.h"
#include "host/tools/file_access.h"
#include "packer/dos_names.h"
#include "packer/dos_time.h"
#include "packer/member_crc.h"
#include "packer/method10_encoder.h"
#include "packer/method11_encoder.h"

namespace {

// Builds an archive member by member and keeps running totals, so that one over the size limit is
// refused before it grows. add_file reads a file for add, which packs it for add_packed; that and
// add_kept, which takes data already packed, both end in put_member. Members go out at once, to
// memory or to a sink, while their records are queued, because the format puts records behind the
// end marker. finish joins members, marker, records and tail; write_file_atomically then puts such
// bytes on disk.
constexpr std::uint8_t END_MARKER[2] = {MEMBER_MARKER, METHOD_END};
constexpr std::uint8_t FINAL_RECORD[2] = {RECORD_MARKER, RECORD_END};
// Entries are numbered in a u16: members beyond this one cannot have records.
constexpr std::uint32_t LAST_ENTRY = 0xFFFF;

std::string shown(std::string_view cp437) {
  return "\"" + dos_names::cp437_to_utf8(cp437, true) + "\"";
}

void append(std::vector<std::uint8_t>& to, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  to.insert(to.end(), p, p + size);
}

}  // namespace

// The empty path is valid, as the loop never runs. "SRC\LIB\" is tested as SRC and then LIB;
// "SRC\LIB" fails because no '\' follows LIB.
bool stored_path_is_valid(std::string_view path) {
  if (path.size() > STORED_PATH_MAX) return false;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) return false;  // a path ends in '\'
    if (!dos_names::is_valid_name(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// A method asked for by name is used even when its result is larger than the data. Only the
// automatic choice compares sizes, and since it starts from stored, its result is never longer
// than the input.
PackedData pack_member(std::span<const std::uint8_t> data, MethodChoice method, int level) {
  if (data.size() > MAX_UNPACKED_SIZE) {
    throw ArchiveError("a member holds at most " + std::to_string(MAX_UNPACKED_SIZE) +
                       " bytes, this one has " + std::to_string(data.size()));
  }
  const auto stored = [&] { return PackedData{METHOD_STORED, {data.begin(), data.end()}}; };
  switch (method) {
    case MethodChoice::stored:
      return stored();
    case MethodChoice::method10:
      return {METHOD_10, method10_encode(data)};
    case MethodChoice::method11:
      return {METHOD_11, method11_encode(data, level)};
    case MethodChoice::automatic:
      break;
  }
  // The smallest wins; on a tie the one that is quicker to extract.
  PackedData best = stored();
  PackedData lz = {METHOD_11, method11_encode(data, level)};
  if (lz.bytes.size() < best.bytes.size()) best = std::move(lz);
  PackedData lzw = {METHOD_10, method10_encode(data)};
  // Strictly smaller, so the earlier candidate keeps a tie: with 500 bytes stored and 300 from
  // either encoder, method 11 stays.
  if (lzw.bytes.size() < best.bytes.size()) best = std::move(lzw);
  return best;
}

ArchiveWriter::ArchiveWriter() : ArchiveWriter(Options{}) {}

ArchiveWriter::ArchiveWriter(Options options) : options_(options) {}

void ArchiveWriter::add_archive_remark(std::string text) {
  if (text.find('\0') != std::string::npos) {
    throw ArchiveError(
        "a remark cannot hold NUL bytes (the extractor would stop showing it there)");
  }
  add_archive_record({RECORD_REMARK, std::move(text)});
}

void ArchiveWriter::add_archive_record(KeptRecord record) {
  // Records are written in the order they are queued and the reader steps through entries upwards.
  // One for entry 0 queued behind those of entry 1 would no longer be due when it is reached, and
  // would hold up all records after it.
  if (!written_.empty()) throw ArchiveError("archive records come before the first member");
  records_size_ += RECORD_HEADER_SIZE + record.data.size();
  records_.push_back({record.type, 0, std::move(record.data)});
}

// Kept in a list of its own, so that it is written behind the records of members added later too.
// Its bytes count towards the limit from the next check_size on.
void ArchiveWriter::add_trailing_record(std::uint16_t entry, KeptRecord record) {
  records_size_ += RECORD_HEADER_SIZE + record.data.size();
  trailing_.push_back({record.type, entry, std::move(record.data)});
}

void ArchiveWriter::set_tail(std::vector<std::uint8_t> tail) {
  // The old tail's size comes off first, so that a second call replaces the tail: 100 bytes and
  // then 40 leave 40 counted. records_size_ thus covers the records and the tail.
  records_size_ -= tail_.size();
  tail_ = std::move(tail);
  records_size_ += tail_.size();
}

// Throws before anything in the writer has changed, so a refused member leaves the archive as it
// was and others can still be added.
void ArchiveWriter::check_member(const NewMember& member, std::uint64_t packed_size) {
  if (!dos_names::is_valid_name(member.name)) {
    throw ArchiveError(shown(member.name) + " is not a valid DOS 8.3 file name in upper case");
  }
  if (member.stored_path.size() > STORED_PATH_MAX) {
    throw ArchiveError("the stored path " + shown(member.stored_path) + " has " +
                       std::to_string(member.stored_path.size()) + " bytes; at most " +
                       std::to_string(STORED_PATH_MAX) + " are kept");
  }
  if (!stored_path_is_valid(member.stored_path)) {
    throw ArchiveError("the stored path " + shown(member.stored_path) +
                       " is not a relative path of 8.3 directory names, each ending in '\\'");
  }
  const auto holds_nul = [](const std::string& text) {
    return text.find('\0') != std::string::npos;
  };
  if ((member.remark && holds_nul(*member.remark)) ||
      std::any_of(member.more_remarks.begin(), member.more_remarks.end(), holds_nul)) {
    throw ArchiveError("the remark of " + shown(member.name) +
                       " holds NUL bytes (the extractor would stop showing it there)");
  }
  // The field holds the name, its NUL and then the tail. The name test above must come first: with
  // a name longer than the field, this unsigned subtraction would wrap and let the tail through.
  if (member.name_tail.size() > MEMBER_NAME_SIZE - 1 - member.name.size()) {
    throw ArchiveError("the name field of " + shown(member.name) + " cannot hold its tail bytes");
  }
  // The key is path and name together, so "A\X.TXT" and "B\X.TXT" can both be added.
  if (full_names_.count(member.stored_path + member.name) != 0) {
    throw ArchiveError(shown(member.stored_path + member.name) + " is in the archive twice");
  }
  // Entry 0 is the archive itself, so the first member is entry 1.
  const std::uint32_t entry = static_cast<std::uint32_t>(written_.size() + 1);
  const std::vector<Record> records_wanted = records_of(member, entry);
  // records_of makes nothing for such an entry, so without this test a path or remark would be
  // lost without a word.
  if (entry > LAST_ENTRY &&
      (!member.stored_path.empty() || member.remark.has_value() || !member.more_remarks.empty())) {
    throw ArchiveError("member " + std::to_string(entry) + " " + shown(member.name) +
                       " cannot have a stored path or remark: records reach member " +
                       std::to_string(LAST_ENTRY) + " at most");
  }
  std::uint64_t records = 0;
  for (const Record& record : records_wanted) records += RECORD_HEADER_SIZE + record.data.size();
  check_size(member.name, packed_size, records);
}

void ArchiveWriter::check_size(const std::string& name, std::uint64_t packed_size,
                               std::uint64_t records) {
  // The size the finished archive would have with this member, in 64 bits so that the sum cannot
  // wrap before it is compared. The bound on packed_size below holds whatever limit the options
  // set.
  const std::uint64_t total = members_size_ + MEMBER_HEADER_SIZE + packed_size + sizeof END_MARKER +
                              records_size_ + records + sizeof FINAL_RECORD;
  if (packed_size > 0x7FFFFFFF || total > options_.size_limit) {
    throw ArchiveError("adding " + shown(name) + " would make the archive " +
                       std::to_string(total) + " bytes, over the " +
                       std::to_string(options_.size_limit) + " a DOS file can hold");
  }
}

// check_member runs twice on this way: here with a packed size of 0, and in add_packed with the
// real one. The CRC is taken over the unpacked data, as the reader checks what it has produced.
const WrittenMember& ArchiveWriter::add(const NewMember& member,
                                        std::span<const std::uint8_t> data) {
  if (data.size() > MAX_UNPACKED_SIZE) {
    throw ArchiveError(shown(member.name) + " has " + std::to_string(data.size()) +
                       " bytes; a member holds at most " + std::to_string(MAX_UNPACKED_SIZE));
  }
  check_member(member, 0);  // bad names are refused before the costly packing
  const PackedData packed = pack_member(data, member.method, options_.level);
  return add_packed(member, packed, member_crc(data), static_cast<std::uint32_t>(data.size()));
}

// The file's modification time replaces any date and time already in member; clamped passes on
// what dos_stamp says of it. The caller's own NewMember is untouched, as member is a copy.
const WrittenMember& ArchiveWriter::add_file(NewMember member, const std::string& path,
                                             bool& clamped) {
  // Never through a link in the file's place, and never waiting on a FIFO.
  const int fd = host::open_input(path);
  if (fd < 0) throw ReadError("cannot read " + path + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    throw ReadError("cannot read " + path + ": " + std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ReadError("cannot read " + path + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > MAX_UNPACKED_SIZE) {
    ::close(fd);
    throw ArchiveError(path + " has " + std::to_string(st.st_size) +
                       " bytes; a member holds at most " + std::to_string(MAX_UNPACKED_SIZE));
  }
  // Read to the end, whatever the size said: the file may change while it is read.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    // A read must always have room: asked for 0 bytes it would return 0 and look like the end of
    // the file. A file of 10 bytes fills the buffer, which grows to 65,546; the next read returns
    // 0 and the data is cut back to 10.
    if (done == data.size()) data.resize(done + 65536);
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw ReadError("cannot read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the unused room, whether the file shrank or grew since fstat. add tests the size limit
  // again on what was really read.
  data.resize(done);

  const DosStamp stamp = dos_stamp(st.st_mtime);
  member.date = stamp.date;
  member.time = stamp.time;
  clamped = stamp.clamped;
  return add(member, data);
}

// crc and unpacked_size go into the header as given; nothing here unpacks the data to compare
// them, so the caller must have them right.
const WrittenMember& ArchiveWriter::add_packed(const NewMember& member, const PackedData& packed,
                                               std::uint16_t crc, std::uint32_t unpacked_size) {
  if (!method_is_handled(packed.method)) {
    throw ArchiveError("method " + std::to_string(packed.method) + " cannot be written");
  }
  if (unpacked_size > MAX_UNPACKED_SIZE) {
    throw ArchiveError(shown(member.name) + " has " + std::to_string(unpacked_size) +
                       " bytes; a member holds at most " + std::to_string(MAX_UNPACKED_SIZE));
  }
  check_member(member, packed.bytes.size());

  MemberHeader header{};
  header.marker = MEMBER_MARKER;
  header.method = packed.method;
  std::memcpy(header.name, member.name.data(), member.name.size());
  // The header starts out zeroed, so the byte skipped here is the NUL that ends the name.
  std::memcpy(header.name + member.name.size() + 1, member.name_tail.data(),
              member.name_tail.size());
  header.packed_size = static_cast<std::uint32_t>(packed.bytes.size());
  header.date = member.date;
  header.time = member.time;
  header.crc = crc;
  header.unpacked_size = unpacked_size;
  const std::uint32_t entry = static_cast<std::uint32_t>(written_.size() + 1);
  put_member(header, packed.bytes, records_of(member, entry));
  full_names_.insert(member.stored_path + member.name);
  // put_member sees only the header, which has neither the stored path nor the host record, so
  // they are filled in here.
  written_.back().stored_path = member.stored_path;
  written_.back().host = member.host;
  return written_.back();
}

// Takes over a member without repacking it, its header byte for byte. Only the size and the reach
// of its records are checked, not the name. data must have header.packed_size bytes, because the
// reader finds the next header by that field.
const WrittenMember& ArchiveWriter::add_kept(const MemberHeader& header,
                                             std::span<const std::uint8_t> data,
                                             const std::vector<KeptRecord>& kept) {
  const std::uint32_t entry = static_cast<std::uint32_t>(written_.size() + 1);
  std::vector<Record> records;
  std::uint64_t records_bytes = 0;
  for (const KeptRecord& record : kept) {
    // Renumbered to the member's place in this archive, which may differ from where it came from.
    records.push_back({record.type, entry, record.data});
    records_bytes += RECORD_HEADER_SIZE + record.data.size();
  }
  std::size_t name_length = 0;
  while (name_length < MEMBER_NAME_SIZE && header.name[name_length] != '\0') ++name_length;
  const std::string name(header.name, name_length);
  if (entry > LAST_ENTRY && !records.empty()) {
    throw ArchiveError("member " + std::to_string(entry) + " " + shown(name) +
                       " cannot keep its records: records reach member " +
                       std::to_string(LAST_ENTRY) + " at most");
  }
  check_size(name, data.size(), records_bytes);
  put_member(header, data, std::move(records));
  WrittenMember& written = written_.back();
  for (const KeptRecord& record : kept) {
    if (record.type == RECORD_STORED_PATH) {
      // Only the note in written_ is cut, to the length limit and at the first NUL; the record was
      // queued whole. With several path records the last one counts, as it does for the reader.
      written.stored_path = record.data.substr(0, STORED_PATH_MAX);
      written.stored_path.resize(std::strlen(written.stored_path.c_str()));
    } else if (record.type == RECORD_HOST) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data.data());
      // Data that does not parse leaves host empty, but its record is kept all the same.
      if (auto host = parse_host_record({bytes, record.data.size()})) written.host = host;
    }
  }
  // Entered without a test for duplicates, so kept members may share a name, while a later add of
  // that name is refused.
  full_names_.insert(written.stored_path + written.name);
  return written;
}

// The one place where a member enters the archive. It must add exactly one element to written_,
// since the next member's entry number is taken from its size.
void ArchiveWriter::put_member(const MemberHeader& header, std::span<const std::uint8_t> data,
                               std::vector<Record> records) {
  if (options_.member_sink) {
    options_.member_sink({reinterpret_cast<const std::uint8_t*>(&header), sizeof header});
    options_.member_sink(data);
  } else {
    append(members_, &header, sizeof header);
    append(members_, data.data(), data.size());
  }
  // Counted apart from members_, which stays empty when a sink takes the bytes.
  members_size_ += sizeof header + data.size();
  for (Record& record : records) {
    records_size_ += RECORD_HEADER_SIZE + record.data.size();
    records_.push_back(std::move(record));
  }
  std::size_t name_length = 0;
  while (name_length < MEMBER_NAME_SIZE && header.name[name_length] != '\0') ++name_length;
  written_.push_back({std::string(header.name, name_length), "", header.method,
                      static_cast<std::uint32_t>(data.size()), header.unpacked_size, header.crc,
                      header.date, header.time, std::nullopt});
}

// Gives the records in the order they are written: path, host record, remarks, then the extra
// ones. check_member calls it to learn their size and add_packed to queue them, so both see the
// same bytes.
std::vector<ArchiveWriter::Record> ArchiveWriter::records_of(const NewMember& member,
                                                             std::uint32_t entry) const {
  std::vector<Record> records;
  if (entry > LAST_ENTRY) return records;
  // With path_record_per_member, a member without a path gets a record with empty data.
  if (options_.path_record_per_member || !member.stored_path.empty()) {
    records.push_back({RECORD_STORED_PATH, entry, member.stored_path});
  }
  if (member.host) records.push_back({RECORD_HOST, entry, host_record_data(*member.host)});
  if (member.remark) records.push_back({RECORD_REMARK, entry, *member.remark});
  for (const std::string& remark : member.more_remarks) {
    records.push_back({RECORD_REMARK, entry, remark});
  }
  for (const KeptRecord& record : member.extra_records) {
    records.push_back({record.type, entry, record.data});
  }
  return records;
}

// The whole archive's size, the tail included through records_size_. It counts the members even
// when they went to a sink.
std::uint64_t ArchiveWriter::size() const {
  return members_size_ + sizeof END_MARKER + records_size_ + sizeof FINAL_RECORD;
}

// With a member sink this returns only what belongs behind the members, as members_ is empty.
// Nothing is used up, so it may be called again.
std::vector<std::uint8_t> ArchiveWriter::finish() const {
  std::vector<std::uint8_t> out;
  out.reserve(members_.size() + sizeof END_MARKER + records_size_ + sizeof FINAL_RECORD);
  out = members_;
  append(out, END_MARKER, sizeof END_MARKER);
  std::vector<const Record*> all;
  for (const Record& record : records_) all.push_back(&record);
  for (const Record& record : trailing_) all.push_back(&record);
  for (const Record* r : all) {
    const Record& record = *r;
    ExtRecordHeader header{};
    header.marker = RECORD_MARKER;
    header.type = record.type;
    // Nothing is lost in the cast: records are never queued for an entry above 65,535.
    header.entry = static_cast<std::uint16_t>(record.entry);
    header.length = static_cast<std::uint32_t>(record.data.size());
    append(out, &header, sizeof header);
    append(out, record.data.data(), record.data.size());
  }
  append(out, FINAL_RECORD, sizeof FINAL_RECORD);
  // Behind the final record, where the reader has already ended its list.
  append(out, tail_.data(), tail_.size());
  return out;
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           mode_t mode) {
  // Takes the error as a value, since the cleanup before it may change errno.
  const auto fail = [&](int error) {
    throw WriteError("cannot write " + path + ": " + std::strerror(error));
  };
  const int fd = staged::create_at_path(path.c_str(), mode);
  if (fd < 0) fail(errno);
  staged::replace_as_new(fd);  // the mode asked for, whatever the file it replaces had
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      staged::discard(fd);
      fail(error);
    }
    // write may take fewer bytes than asked for; the next round goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // Before commit, so that a failed flush still ends in discard and an error, not in a file put in
  // place.
  if (const int error = host::flush_to_disk(fd); error != 0) {
    staged::discard(fd);
    fail(error);
  }
  if (const int error = staged::commit(fd); error != 0) fail(error);
}
