// The inspection reader: for sound and damaged archives alike, the members it finds, the stored
// paths and remarks it gives them and the warnings it reports, in order, are byte for byte what
// the extractor shows when it runs on the same archive, with the largest and the smallest input
// buffer; where members lie and which are cut; reading through a file; and the decoding of
// members as the transfer loop ends them.
#include "inspect/archive_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "archive/archive_format.h"
#include "inspect/member_reader.h"
#include "tests/inspect/extractor_console.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Three stored members A, B and C with the given data.
ArchiveBuilder three(std::size_t& second_header) {
  ArchiveBuilder b;
  b.stored("A.TXT", bytes_of("first member"));
  // A occupies 29 header bytes and 12 data bytes, so B starts at offset 41. B takes 29 + 100 = 129
  // bytes, which puts C at 170 and the end of the members at 204. The offsets and the skipped
  // count checked below follow from these sizes.
  second_header = b.stored("B.TXT", Bytes(100, 'b'));
  b.stored("C.TXT", bytes_of("third"));
  return b;
}

// Records name their member by its number, counted from 1, with 0 standing for the archive itself.
// All three are written even where damage leaves fewer members to be found, so a lost member shows
// in which path lands where.
void paths_for_all(ArchiveBuilder& b) {
  b.record(RECORD_STORED_PATH, 1, "P1\\").record(RECORD_STORED_PATH, 2, "P2\\");
  b.record(RECORD_STORED_PATH, 3, "P3\\");
}

// An archive is built only when its case is called for, and what labels the failure messages.
struct Case {
  const char* what;
  std::function<Bytes()> archive;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"sound, with remarks and paths",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.end_marker().record(RECORD_REMARK, 0, "archive remark");
         b.record(RECORD_STORED_PATH, 1, "SUB\\").record(RECORD_REMARK, 2, "member remark");
         b.record(3, 2, "skipped by type").record(RECORD_STORED_PATH, 3, "X\\Y\\");
         return b.final_record().bytes();
       }},
      {"destroyed marker",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // Only the first byte of B's header changes. Its name, sizes and data stay in place, so
         // the reader has to get past them to find C.
         b.bytes()[second] = 'x';
         b.end_marker();
         paths_for_all(b);
         return b.final_record().bytes();
       }},
      {"method 12",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.bytes()[1] = 12;
         b.end_marker();
         return b.final_record().bytes();
       }},
      {"damaged end marker, records still used",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // These two bytes stand where the end marker 0x1A 0x00 would be, with the path records
         // following directly.
         b.raw({0x1A, 12});
         paths_for_all(b);
         return b.final_record().bytes();
       }},
      {"cut inside the last member",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // C's data is the five bytes of "third"; two of them remain behind a complete header.
         b.bytes().resize(b.size() - 3);
         return b.bytes();
       }},
      {"cut inside a header",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // Ten of B's 29 header bytes are left, after a complete A.
         b.bytes().resize(second + 10);
         return b.bytes();
       }},
      {"damaged second record",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.end_marker();
         const std::size_t records = b.size();
         paths_for_all(b);
         // The offset passes the first record, 8 bytes and the 3 of its text P1\, and so hits the
         // start of the second one. The first record stays whole.
         b.bytes()[records + 8 + 3] = 0x00;
         return b.final_record().bytes();
       }},
      {"records out of order",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // The record for member 2 comes before the one for member 1, so a reader that takes
         // records strictly in member order would differ from the extractor here.
         b.end_marker().record(RECORD_STORED_PATH, 2, "TWO\\");
         b.record(RECORD_STORED_PATH, 1, "ONE\\").record(RECORD_STORED_PATH, 3, "THREE\\");
         return b.final_record().bytes();
       }},
      {"lost header shifts the paths",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         // Here the marker byte survives and the method byte behind it is spoiled, the counterpart
         // of the destroyed marker above.
         b.bytes()[second + 1] = 0xEE;
         b.end_marker();
         paths_for_all(b);
         return b.final_record().bytes();
       }},
      {"complete type-0 record ends the list",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.end_marker().record(RECORD_STORED_PATH, 1, "P1\\");
         b.record_header(RECORD_END, 2, 0).record(RECORD_STORED_PATH, 2, "P2\\");
         return b.final_record().bytes();
       }},
      {"end marker met by the scan",
       [] {
         ArchiveBuilder b;
         // The first 0x1A opens a bad header; the search for the next one then meets 0x1A 0x00, an
         // end marker, ahead of a perfectly good member.
         b.raw({0x1A, 0xEE, 'j', 'u', 'n', 'k', 0x1A, 0x00});
         b.stored("NEVER.TXT", bytes_of("never reached"));
         b.end_marker();
         return b.final_record().bytes();
       }},
      {"unsupported method and a remark with a 0xFE in it",
       [] {
         ArchiveBuilder b;
         // Method 5 has no decoder, so this member's line names the compression type instead of a
         // file that could not be opened.
         b.member(make_header("OLD.ARC", 5, 4, 4, 0), bytes_of("abcd"));
         b.stored("NEW.TXT", bytes_of("new"));
         b.end_marker().record(RECORD_REMARK, 1, "price \xFE 10");
         // A stray byte between two records: the second remark is reached only by a reader that
         // finds its way back to a record.
         b.raw({'x'}).record(RECORD_REMARK, 2, "after damage");
         return b.final_record().bytes();
       }},
      {"long remarks with NUL bytes, chunked by the input buffer",
       [] {
         std::string text(3000, 'r');
         // A remark is shown in chunks of the input buffer less one, each up to its first NUL.
         // With the 1024-byte buffer the chunks of 1023 give 10, 1023 and 54 characters, the last
         // ending at 2100; with the largest buffer the single chunk gives just 10.
         text[10] = '\0';
         text[2100] = '\0';
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.end_marker().record(RECORD_REMARK, 0, text).record(RECORD_REMARK, 2, text);
         return b.final_record().bytes();
       }},
      {"names and paths that are refused",
       [] {
         ArchiveBuilder b;
         b.stored("..", bytes_of("x"));
         b.stored("OK.TXT", bytes_of("x"));
         b.stored("A\\B", bytes_of("x"));
         // Member 2 has an acceptable name, so here it is the path that is put to the test, while
         // members 1 and 3 test the names.
         b.end_marker().record(RECORD_STORED_PATH, 2, "..\\UP\\");
         return b.final_record().bytes();
       }},
      {"no members",
       [] {
         ArchiveBuilder b;
         b.end_marker().record(RECORD_REMARK, 0, "empty");
         return b.final_record().bytes();
       }},
  };
  return all;
}

}  // namespace

TEST(ArchiveReader, ReportsWhatTheExtractorReports) {
  TempDir dir;
  for (const Case& c : cases()) {
    const Bytes archive = c.archive();
    write_file_bytes(dir / "OWN.EXE", archive);
    for (const extractor_console::Memory memory :
         {extractor_console::DEFAULT_MEMORY, extractor_console::SMALLEST_MEMORY}) {
      // The start value is neither 0 nor 4, so a run that left it unset would fail the check.
      int exit_code = -1;
      const std::string shown = extractor_console::run(dir / "OWN.EXE", memory, exit_code);
      EXPECT_TRUE(extractor_console::exit_code_matches(extractor_console::read(archive), exit_code))
          << c.what << ": " << exit_code;
      EXPECT_EQ(extractor_console::predicted(extractor_console::read(archive), memory), shown)
          << c.what << ", input buffer " << memory.input_buffer;
    }
  }
  // The comparison is not of two empty consoles.
  const std::string destroyed = extractor_console::predicted(
      extractor_console::read(cases()[1].archive()), extractor_console::DEFAULT_MEMORY);
  EXPECT_EQ(destroyed,
            "Could not open T\\P1\\A.TXT\r\nWarning!  Encountered bad archive header!\r\n"
            "Skipped 129 bytes.\r\nCould not open T\\P2\\C.TXT\r\n");
}

TEST(ArchiveReader, TellsDamageAndWhereMembersLie) {
  std::size_t second;
  ArchiveBuilder b = three(second);
  b.end_marker();
  paths_for_all(b);
  const Bytes sound = b.final_record().bytes();
  const ArchiveContents c = read_archive(sound);
  EXPECT_FALSE(c.damaged);
  ASSERT_EQ(c.members.size(), 3u);
  EXPECT_EQ(c.members[1].header_offset, second);
  // Offsets count from the start of the source, and the data follows the 29-byte header directly.
  EXPECT_EQ(c.members[1].data_offset, second + 29);
  EXPECT_EQ(c.members[2].stored_path, "P3\\");
  EXPECT_FALSE(c.members[2].data_cut);

  Bytes cut = sound;
  // The cut falls at offset 120, halfway through B's 100 data bytes. C and the records are gone,
  // but B's header is whole, so B is still listed and marked as cut.
  cut.resize(second + 29 + 50);
  const ArchiveContents d = read_archive(cut);
  EXPECT_TRUE(d.damaged);
  ASSERT_EQ(d.members.size(), 2u);
  EXPECT_TRUE(d.members[1].data_cut);
}

// The bytes of an archive in memory, with every read from `failing_from` on failing as a disk
// would.
ByteSource failing_source(const Bytes& bytes, std::uint64_t failing_from) {
  // The source reports its full size, so a failed read cannot pass for the end of the file. It
  // keeps a reference to the bytes, which must outlive it.
  return ByteSource(
      bytes.size(),
      [&bytes, failing_from](std::uint64_t offset, void* into, std::size_t count,
                             std::size_t& done) {
        // A read fails as a whole if it reaches beyond failing_from, even when it starts before
        // it; nothing is delivered in part.
        if (offset + count > failing_from) return EIO;
        return MemorySource(bytes).read_at(offset, into, count, done);
      },
      "DISK.EXE");
}

TEST(ArchiveReader, ReadsThroughAFileAndTellsAFileThatCannotBeRead) {
  std::size_t second;
  ArchiveBuilder b = three(second);
  b.end_marker();
  paths_for_all(b);
  const Bytes archive = b.final_record().bytes();
  TempDir dir;
  write_deliverable(dir / "TEST.EXE", archive);
  const FileSource file(dir / "TEST.EXE");
  const ArchiveContents c = read_archive(file);
  EXPECT_EQ(c.container.kind, ContainerKind::deliverable);
  ASSERT_EQ(c.members.size(), 3u);
  // Behind an executable image, header offsets are those of the file, so the archive's own offset
  // has to be added.
  EXPECT_EQ(c.members[1].header_offset, c.container.archive_offset + second);
  Bytes out;
  const DecodeResult r = decode_member(file, c.members[1], [&](std::span<const std::uint8_t> p) {
    out.insert(out.end(), p.begin(), p.end());
  });
  EXPECT_TRUE(r.good);
  EXPECT_EQ(out, Bytes(100, 'b'));

  // A read that fails, in the member list, in the records or in a member's data, is an error of
  // the input, not damage of the archive.
  EXPECT_THROW(read_archive(failing_source(archive, second + 5)), InputError);
  // The members and the end marker can still be read; the failure comes in the last three bytes,
  // behind them.
  EXPECT_THROW(read_archive(failing_source(archive, archive.size() - 3)), InputError);
  try {
    // The member list comes from the intact bytes, so only the data read can fail: B's data starts
    // at offset 70 and reads fail beyond 81.
    decode_member(failing_source(archive, second + 40), read_archive(archive).members[1], {});
    // Without this line a decode that ended normally would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    // Finding the text at position 0 means that the message begins with it; the offset that
    // follows is left open, as it depends on how the data is read.
    EXPECT_EQ(std::string(e.what()).find("cannot read DISK.EXE at offset "), 0u) << e.what();
  }
  // A directory is refused when the source is made, before anything is read from it.
  EXPECT_THROW(FileSource(dir.path()), InputError);
}

TEST(ArchiveReader, KeepsAtMostAMegabyteOfARemark) {
  ArchiveBuilder b;
  b.end_marker().record(RECORD_REMARK, 0, std::string(REMARK_KEPT + 10, 'r'));
  const ArchiveContents c = read_archive(b.final_record().bytes());
  ASSERT_EQ(c.archive_records.size(), 1u);
  // The text stops at the limit and the remaining 10 bytes are only counted, so the remark's full
  // length can still be told.
  EXPECT_EQ(c.archive_records[0].text.size(), REMARK_KEPT);
  EXPECT_EQ(c.archive_records[0].unkept, 10u);
}

TEST(MemberDecoding, EndsAsTheTransferLoopDoes) {
  // Stored data beyond unpacked_size is an overrun; data cut by the end of the file fails the
  // CRC; a method without a decoder is not supported.
  const Bytes data = bytes_of("0123456789");
  // The empty function given as receiver drops the output, so these checks rest on the result
  // alone.
  MemberHeader h = make_header("A", METHOD_STORED, 10, 10, crc_of(data));
  EXPECT_TRUE(decode_member(h, data, {}).good);
  h.unpacked_size = 9;
  const DecodeResult over = decode_member(h, data, {});
  EXPECT_FALSE(over.good);
  EXPECT_TRUE(over.overrun);
  // The right size is put back first, so that the missing four bytes are the only thing wrong in
  // the next check.
  h.unpacked_size = 10;
  EXPECT_FALSE(decode_member(h, std::span(data).first(6), {}).good);
  h.method = 5;
  EXPECT_FALSE(decode_member(h, data, {}).supported);
  // Packed garbage neither hangs nor overruns its buffers.
  for (std::uint8_t method : {METHOD_10, METHOD_11}) {
    // The method serves as the pattern's seed, so each decoder gets its own garbage, the same in
    // every run.
    const Bytes garbage = pattern_bytes(5000, method);
    const DecodeResult r = decode_member(make_header("G", method, 5000, 100000, 0), garbage, {});
    EXPECT_TRUE(r.supported);
    // Output may pass the stated 100000 bytes by up to 4096, so the check bounds the excess rather
    // than asking for an exact stop.
    EXPECT_LE(r.produced, 100000u + 4096u);
  }
}

TEST(MemberDecoding, ReportsProgressAfterEveryStep) {
  const Bytes data = pattern_bytes(5000);
  const MemberHeader h = make_header("A", METHOD_STORED, 5000, 5000, crc_of(data));
  std::vector<std::uint32_t> seen;
  // With the smallest buffers a stored member moves 1024 bytes per step, which makes the steps
  // countable.
  DecodeOptions options{SMALLEST_BUFFER_SIZE, SMALLEST_BUFFER_SIZE, {}};
  options.progress = [&](std::uint32_t produced, std::uint32_t total) {
    EXPECT_EQ(total, 5000u);
    seen.push_back(produced);
  };
  EXPECT_TRUE(decode_member(h, data, {}, options).good);
  // The values are running totals, not step sizes: four full steps reach 4096 and the last adds
  // the remaining 904.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1024, 2048, 3072, 4096, 5000}));
}
