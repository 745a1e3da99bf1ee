// The inspection reader against the extractor itself: for sound and damaged archives alike, the
// members it finds, the stored paths and remarks it gives them and the warnings it reports, in
// order, must be what the real extractor shows when it runs on the same archive.
#include "inspect/archive_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "archive/archive_format.h"
#include "inspect/member_reader.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The extractor's console, one entry per line; an "Expanding " line is cut before its bar.
Lines extractor_lines(const Bytes& archive) {
  TempDir dir;
  write_deliverable(dir / "TEST.EXE", archive, "TEST.EXE");
  const ProcessResult run = run_process({dir / "TEST.EXE", "/N", "/P"}, "", dir.path());
  Lines lines;
  std::size_t at = 0;
  while (at < run.out.size()) {
    std::size_t end = run.out.find("\r\n", at);
    if (end == std::string::npos) end = run.out.size();
    std::string line = run.out.substr(at, end - at);
    if (line.rfind("Expanding ", 0) == 0) line = line.substr(0, line.find(" \xB0"));
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

// The same console as the reader predicts it.
Lines reader_lines(const Bytes& archive) {
  const ArchiveContents c = read_archive(archive);
  Lines lines;
  const auto add = [&](const std::vector<Notice>& notices) {
    for (const Notice& n : notices) lines.push_back(n.text);
  };
  add(c.archive_records);
  for (const ListedMember& m : c.members) {
    add(m.before);
    add(m.records);
    const std::uint8_t method = m.header.method;
    if (method == METHOD_STORED || method == METHOD_10 || method == METHOD_11) {
      lines.push_back("Expanding " + m.stored_path + m.name);
    } else {
      lines.push_back("compression type " + std::to_string(method) + " not supported.");
    }
  }
  add(c.after);
  return lines;
}

// Three stored members A, B and C with the given data.
ArchiveBuilder three(std::size_t& second_header) {
  ArchiveBuilder b;
  b.stored("A.TXT", bytes_of("first member"));
  second_header = b.stored("B.TXT", Bytes(100, 'b'));
  b.stored("C.TXT", bytes_of("third"));
  return b;
}

void paths_for_all(ArchiveBuilder& b) {
  b.record(RECORD_STORED_PATH, 1, "P1\\").record(RECORD_STORED_PATH, 2, "P2\\");
  b.record(RECORD_STORED_PATH, 3, "P3\\");
}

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
         b.raw({0x1A, 12});
         paths_for_all(b);
         return b.final_record().bytes();
       }},
      {"cut inside the last member",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.bytes().resize(b.size() - 3);
         return b.bytes();
       }},
      {"cut inside a header",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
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
         b.bytes()[records + 8 + 3] = 0x00;
         return b.final_record().bytes();
       }},
      {"records out of order",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
         b.end_marker().record(RECORD_STORED_PATH, 2, "TWO\\");
         b.record(RECORD_STORED_PATH, 1, "ONE\\").record(RECORD_STORED_PATH, 3, "THREE\\");
         return b.final_record().bytes();
       }},
      {"lost header shifts the paths",
       [] {
         std::size_t second;
         ArchiveBuilder b = three(second);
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
         b.raw({0x1A, 0xEE, 'j', 'u', 'n', 'k', 0x1A, 0x00});
         b.stored("NEVER.TXT", bytes_of("never reached"));
         b.end_marker();
         return b.final_record().bytes();
       }},
      {"unsupported method and a remark with a 0xFE in it",
       [] {
         ArchiveBuilder b;
         b.member(make_header("OLD.ARC", 5, 4, 4, 0), bytes_of("abcd"));
         b.stored("NEW.TXT", bytes_of("new"));
         b.end_marker().record(RECORD_REMARK, 1, "price \xFE 10");
         b.raw({'x'}).record(RECORD_REMARK, 2, "after damage");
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
  for (const Case& c : cases()) {
    const Bytes archive = c.archive();
    EXPECT_EQ(reader_lines(archive), extractor_lines(archive)) << c.what;
  }
  // The comparison is not of two empty consoles.
  const Lines destroyed = reader_lines(cases()[1].archive());
  EXPECT_EQ(destroyed, (Lines{"Expanding P1\\A.TXT", "Warning!  Encountered bad archive header!",
                              "Skipped 129 bytes.", "Expanding P2\\C.TXT"}));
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
  EXPECT_EQ(c.members[1].data_offset, second + 29);
  EXPECT_EQ(c.members[2].stored_path, "P3\\");
  EXPECT_FALSE(c.members[2].data_cut);

  Bytes cut = sound;
  cut.resize(second + 29 + 50);
  const ArchiveContents d = read_archive(cut);
  EXPECT_TRUE(d.damaged);
  ASSERT_EQ(d.members.size(), 2u);
  EXPECT_TRUE(d.members[1].data_cut);
}

TEST(MemberDecoding, EndsAsTheTransferLoopDoes) {
  // Stored data beyond unpacked_size is an overrun; data cut by the end of the file fails the
  // CRC; a method without a decoder is not supported.
  const Bytes data = bytes_of("0123456789");
  MemberHeader h = make_header("A", METHOD_STORED, 10, 10, crc_of(data));
  EXPECT_TRUE(decode_member(h, data, {}).good);
  h.unpacked_size = 9;
  const DecodeResult over = decode_member(h, data, {});
  EXPECT_FALSE(over.good);
  EXPECT_TRUE(over.overrun);
  h.unpacked_size = 10;
  EXPECT_FALSE(decode_member(h, std::span(data).first(6), {}).good);
  h.method = 5;
  EXPECT_FALSE(decode_member(h, data, {}).supported);
  // Packed garbage neither hangs nor overruns its buffers.
  for (std::uint8_t method : {METHOD_10, METHOD_11}) {
    const Bytes garbage = pattern_bytes(5000, method);
    const DecodeResult r = decode_member(make_header("G", method, 5000, 100000, 0), garbage, {});
    EXPECT_TRUE(r.supported);
    EXPECT_LE(r.produced, 100000u + 4096u);
  }
}
