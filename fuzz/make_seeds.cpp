// Writes the seed corpora of the fuzz targets, made by the packer: packed members of both methods
// (with split controls in front) for the decoder targets, plain samples for the round trips, and
// archives of stored and packed members with remarks, stored paths and damage for the extraction
// run and the reader's differential target. Usage: make_seeds DIRECTORY (one subdirectory per
// target is filled).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/method10_encoder.h"
#include "packer/method11_encoder.h"
#include "tests/support/archive_builder.h"

namespace {

namespace fs = std::filesystem;

Bytes text_sample(std::size_t size) {
  static const char* const words[] = {"the ",   "member ", "archive ", "of ",    "data ",
                                      "window", "\r\n",    "code ",    "table ", "and ",
                                      "a ",     "byte ",   "is ",      "run ",   "0x90 "};
  Bytes out;
  std::uint32_t x = 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % (sizeof words / sizeof words[0])];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

Bytes runs_sample(std::size_t size) {
  Bytes out;
  std::uint32_t x = 3;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const std::uint8_t byte = (x >> 20) % 4 == 0 ? 0x90 : static_cast<std::uint8_t>(x >> 24);
    out.insert(out.end(), 1 + (x >> 8) % 300, byte);
  }
  out.resize(size);
  return out;
}

std::vector<Bytes> samples() {
  return {
      {},
      {0x41},
      bytes_of("ABABABABABABABABAB"),
      text_sample(3000),
      runs_sample(2000),
      pattern_bytes(1500),
      Bytes(5000, 0x00),
      Bytes(700, 0x90),
      text_sample(24000),    // reaches 8 KB back
      pattern_bytes(10000),  // fills the method 10 dictionary: new entries take reclaimed slots
  };
}

void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (f == nullptr) {
    std::perror((dir / name).c_str());
    std::exit(1);
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The decoder targets' input: flags, a count of control bytes, the control bytes, packed data.
Bytes with_split_control(const Bytes& packed, std::uint8_t flags, std::uint32_t seed) {
  Bytes control = pattern_bytes(16, seed);
  Bytes out = {flags, static_cast<std::uint8_t>(control.size())};
  out.insert(out.end(), control.begin(), control.end());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

MemberHeader packed_header(const std::string& name, std::uint8_t method, const Bytes& packed,
                           const Bytes& unpacked) {
  return make_header(name, method, static_cast<std::uint32_t>(packed.size()),
                     static_cast<std::uint32_t>(unpacked.size()), crc_of(unpacked));
}

Bytes with_switches(std::uint8_t switches, const Bytes& archive) {
  Bytes out = {switches};
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

std::vector<Bytes> archives() {
  const Bytes text = text_sample(2500);
  const Bytes runs = runs_sample(1200);
  const Bytes m10 = method10_encode(text);
  const Bytes m11 = method11_encode(runs);
  std::vector<Bytes> out;

  ArchiveBuilder sound;  // every method, remarks, stored paths, an unsupported method
  sound.stored("README.TXT", bytes_of("stored member\r\n"));
  sound.member(packed_header("TEXT.DOC", 10, m10, text), m10);
  sound.member(packed_header("RUNS.BIN", 11, m11, runs), m11);
  sound.member(make_header("OLD.ARC", 5, 3, 3, 0), bytes_of("abc"));
  sound.stored("EMPTY", {});
  sound.end_marker();
  sound.record(RECORD_REMARK, 0, "Archive remark\r\nsecond line");
  sound.record(RECORD_STORED_PATH, 1, "DOCS\\");
  sound.record(RECORD_REMARK, 2, "member remark");
  sound.record(RECORD_STORED_PATH, 2, "DOCS\\TEXT\\");
  sound.record(7, 3, "other type");
  sound.record(RECORD_STORED_PATH, 3, "BIN\\");
  sound.final_record();
  out.push_back(sound.bytes());

  ArchiveBuilder damaged;  // a destroyed marker, a damaged record, the same name twice
  damaged.stored("A.TXT", bytes_of("first"));
  MemberHeader bad = make_header("LOST.TXT", METHOD_STORED, 4, 4, crc_of(bytes_of("lost")));
  bad.marker = 0x00;
  damaged.member(bad, bytes_of("lost"));
  damaged.member(packed_header("A.TXT", 11, m11, runs), m11);
  damaged.end_marker();
  damaged.raw({0x00, 0x01, 0x02});
  damaged.record(RECORD_STORED_PATH, 2, "SUB\\");
  damaged.final_record();
  out.push_back(damaged.bytes());

  ArchiveBuilder hostile;  // names and paths that try to leave the target directory
  hostile.stored("..", bytes_of("x"));
  hostile.stored("..\\UP.TXT", bytes_of("x"));
  hostile.stored("C:ROOT.TXT", bytes_of("x"));
  hostile.stored("OK.TXT", bytes_of("x"));
  hostile.end_marker();
  hostile.record(RECORD_STORED_PATH, 4, "..\\..\\");
  hostile.final_record();
  out.push_back(hostile.bytes());

  ArchiveBuilder overrun;  // output far beyond unpacked_size
  const Bytes zeros(200000, 0x00);
  const Bytes bomb = method11_encode(zeros);
  overrun.member(
      make_header("BOMB.BIN", 11, static_cast<std::uint32_t>(bomb.size()), 100, crc_of(zeros)),
      bomb);
  overrun.end_marker().final_record();
  out.push_back(overrun.bytes());

  out.push_back(Bytes(64, MEMBER_MARKER));
  out.push_back({MEMBER_MARKER, METHOD_END, RECORD_MARKER, RECORD_END});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::uint8_t split_flags[] = {0x00, 0x15, 0x2A, 0x3F, 0x33};

  int n = 0;
  for (const Bytes& sample : samples()) {
    const std::string name = "seed" + std::to_string(n++);
    const Bytes m10 = method10_encode(sample);
    const Bytes m11 = method11_encode(sample, METHOD11_DEFAULT_LEVEL);
    for (std::uint8_t flags : split_flags) {
      const std::string variant = name + "-" + std::to_string(flags);
      write(dir / "method10_split", variant, with_split_control(m10, flags, n));
      write(dir / "method11_split", variant, with_split_control(m11, flags, n));
    }
    Bytes plain = {0x00};
    plain.insert(plain.end(), sample.begin(), sample.end());
    write(dir / "method10_roundtrip", name, plain);
    for (std::uint8_t level = 0; level < 3; ++level) {
      Bytes with_level = {level};
      with_level.insert(with_level.end(), sample.begin(), sample.end());
      write(dir / "method11_roundtrip", name + "-" + std::to_string(level), with_level);
    }
  }

  // Round trips of a short sample behind which 16 KB of noise fill the method 10 dictionary.
  write(dir / "method10_roundtrip", "noise", {0xC0, 'a', 'b', 'c', 0x90, 0x00});

  n = 0;
  for (const Bytes& archive : archives()) {
    for (std::uint8_t switches : {0x00, 0x01, 0x07, 0x0D, 0x12, 0x18}) {
      write(dir / "extract", "archive" + std::to_string(n) + "-" + std::to_string(switches),
            with_switches(switches, archive));
    }
    // The same archive with a call failing: a read, a write, a creation, a date call.
    for (std::uint8_t kind : {0x24, 0x35, 0x01, 0x09}) {
      Bytes faulty = {0x25, kind, static_cast<std::uint8_t>(n + 1)};
      faulty.insert(faulty.end(), archive.begin(), archive.end());
      write(dir / "extract", "archive" + std::to_string(n) + "-fault" + std::to_string(kind),
            faulty);
    }
    for (std::uint8_t memory : {0x00, 0x01}) {
      write(dir / "reader_differential",
            "archive" + std::to_string(n) + "-" + std::to_string(memory),
            with_switches(memory, archive));
    }
    ++n;
  }
  return 0;
}
