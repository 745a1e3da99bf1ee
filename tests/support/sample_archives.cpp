// The archives the platforms' images are compared on, and their sample data.
#include "tests/support/sample_archives.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "packer/method10_encoder.h"

namespace sample_archives {

// Builds archives in memory from fixed inputs. prose and runs make member contents from their
// arguments alone, and member fills in the fields that the members share. ArchiveWriter is given
// plain contents with a method choice; ArchiveBuilder is given ready headers and packed bytes, so
// a header can contradict its data and one packed copy can serve several members. Changing a seed,
// a size or the word list changes the bytes of the archives built from it.
Bytes prose(std::size_t count, std::uint32_t seed) {
  static const char* const words[] = {"archive", "member", "the",    "of",    "packed", "data",
                                      "window",  "code",   "stored", "path",  "DOS",    "a",
                                      "bytes",   "table",  "and",    "which", "CRC",    "run"};
  Bytes text;
  std::uint32_t state = seed;
  while (text.size() < count) {
    // The product wraps at 32 bits, so the sequence depends on the seed alone. Word and separator
    // are taken from bit 16 and bit 8 upwards, because the lowest bits of such a generator repeat
    // after a few steps.
    state = state * 1103515245u + 12345u;
    const char* word = words[(state >> 16) % std::size(words)];
    text.insert(text.end(), word, word + std::strlen(word));
    text.push_back((state >> 8) % 11 == 0 ? '\n' : ' ');
  }
  // The loop ends at or past count, so the last word may be cut short; a count of 0 gives no text.
  text.resize(count);
  return text;
}

// Run i is 1 + (i * 7) % 300 bytes long: one 0x90 for i = 0, eight bytes of 37 for i = 1, fifteen
// of 74 for i = 2, twenty-two of 0x90 for i = 3. Run 42 is 295 bytes of 0x90, more than a one-byte
// count can hold. The last run is cut to fit count.
Bytes runs(std::size_t count) {
  Bytes data;
  for (std::size_t i = 0; data.size() < count; ++i) {
    const std::uint8_t value = i % 3 == 0 ? 0x90 : static_cast<std::uint8_t>(i * 37);
    data.insert(data.end(), 1 + (i * 7) % 300, value);
  }
  data.resize(count);
  return data;
}

NewMember member(const std::string& name, MethodChoice method, const std::string& path) {
  NewMember m;
  m.name = name;
  m.method = method;
  m.stored_path = path;
  m.date = dos_date(1994, 6, 1);
  m.time = dos_time(9, 30, 0);
  return m;
}

Bytes methods_archive() {
  ArchiveWriter w;
  w.add(member("PROSE.TXT", MethodChoice::method11), prose(20000, 1));
  w.add(member("BIG.TXT", MethodChoice::method11), prose(70000, 2));
  w.add(member("RUNS.BIN", MethodChoice::method10), runs(30000));
  w.add(member("LZW.TXT", MethodChoice::method10), prose(25000, 3));
  w.add(member("STORED.BIN", MethodChoice::stored), pattern_bytes(10000, 4));
  w.add(member("SMALL.BIN", MethodChoice::stored), pattern_bytes(100, 5));
  w.add(member("EMPTY.DAT", MethodChoice::stored), Bytes{});
  return w.finish();
}

Bytes damaged_archive() {
  ArchiveBuilder b;
  b.stored("FIRST.TXT", prose(3000, 6));
  b.raw(bytes_of("not a header at all"));
  b.stored("SECOND.TXT", prose(2000, 7));
  MemberHeader impossible = make_header("BAD.HDR", 12, 10, 10, 0);
  b.member(impossible, Bytes(10, 'x'));
  const Bytes wrong = prose(5000, 8);
  // The sizes match the contents and one bit of the CRC differs, so nothing but the checksum can
  // give this member away.
  b.member(make_header("WRONG.CRC", METHOD_STORED, 5000, 5000, crc_of(wrong) ^ 1), wrong);
  for (const auto& [name, choice] : {std::pair{"FLIP11.TXT", MethodChoice::method11},
                                     std::pair{"FLIP10.TXT", MethodChoice::method10}}) {
    const Bytes data = prose(12000, 9);
    PackedData packed = pack_member(data, choice, 2);
    // XOR with a nonzero value is sure to change the byte. The header below keeps the CRC of the
    // intact text and takes the method that pack_member reports, not the one asked for.
    packed.bytes[packed.bytes.size() / 2] ^= 0x55;
    b.member(make_header(name, packed.method, static_cast<std::uint32_t>(packed.bytes.size()),
                         static_cast<std::uint32_t>(data.size()), crc_of(data)),
             packed.bytes);
  }
  b.member(make_header("ODD.DAT", 5, 4, 4, 0), Bytes(4, 'o'));
  b.stored("LAST.TXT", prose(1000, 10));
  b.end_marker().final_record();
  return b.bytes();
}

Bytes remarks_archive() {
  ArchiveWriter w;
  w.add_archive_remark("Read this first.\r\nThe archive's remark has two lines.");
  NewMember remarked = member("NOTE.TXT", MethodChoice::method11);
  remarked.remark = "A member's own remark.";
  w.add(remarked, prose(4000, 11));
  w.add(member("OTHER.TXT", MethodChoice::stored), prose(500, 12));
  return w.finish();
}

Bytes paths_archive() {
  ArchiveWriter w;
  w.add(member("TOP.TXT", MethodChoice::method11), prose(3000, 13));
  w.add(member("GUIDE.DOC", MethodChoice::method11, "DOCS\\"), prose(6000, 14));
  w.add(member("OLD.DOC", MethodChoice::method10, "DOCS\\OLD\\"), prose(5000, 15));
  w.add(member("MAIN.C", MethodChoice::stored, "SRC\\LIB\\DEEP\\"), prose(2000, 16));
  return w.finish();
}

Bytes host_records_archive() {
  ArchiveWriter w;
  NewMember top = member("TOP.TXT", MethodChoice::method11);
  top.host = HostRecord{"top level.txt", 0755};
  w.add(top, prose(3000, 20));
  NewMember guide = member("GUIDE.DOC", MethodChoice::method10, "DOCS\\");
  guide.extra_records = {{RECORD_HOST, "another program's record"}};
  w.add(guide, prose(4000, 21));
  return w.finish();
}

Bytes overwrite_archive() {
  ArchiveWriter w;
  w.add(member("KEEP.TXT", MethodChoice::method11), prose(3000, 17));
  w.add(member("REPLACE.TXT", MethodChoice::method10), prose(3000, 18));
  w.add(member("NEW.TXT", MethodChoice::stored), prose(300, 19));
  return w.finish();
}

Bytes empty_archive() { return ArchiveBuilder().end_marker().final_record().bytes(); }

std::string huge_name(int k) { return "HUGE" + std::to_string(k) + ".BIN"; }

Bytes huge_members_archive(int count) {
  const Bytes zeros(HUGE_SIZE, 0);
  // Packed once and reused for each member, since the members differ in nothing but their names.
  const Bytes packed = method10_encode(zeros);
  ArchiveBuilder archive;
  archive.stored("FIRST.TXT", bytes_of("first"));
  for (int k = 1; k <= count; ++k) {
    archive.member(make_header(huge_name(k), METHOD_10, static_cast<std::uint32_t>(packed.size()),
                               static_cast<std::uint32_t>(zeros.size()), crc_of(zeros)),
                   packed);
  }
  archive.stored("LAST.TXT", bytes_of("last"));
  archive.end_marker().final_record();
  return archive.bytes();
}

}  // namespace sample_archives
