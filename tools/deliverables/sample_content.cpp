// Deterministic sample content: a small seeded generator and the members of each deliverable.
#include "tools/deliverables/sample_content.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "archive/archive_format.h"
#include "packer/dos_time.h"

namespace {

// splitmix64: a fixed sequence for a fixed seed, on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each call adds a constant to the state and scrambles a copy of it; the scrambled value never
  // goes back into the state. The arithmetic is unsigned and wraps, which the language defines, so
  // overflow is part of the method.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 and uses up one step of the sequence. n must not be 0, as it is the divisor.
  // An added or dropped call anywhere shifts the values of all later ones in that member.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  // The whole state of the generator. The functions below take it by reference; a copy would hand
  // out the same values twice.
  std::uint64_t state_;
};

std::uint64_t seed_of(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be widened with
  // its sign and change the upper bits of the hash.
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h;
}

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Order and number of the words are part of the generated bytes, so an edit here changes nearly
// every file. Words must be lower-case letters only, since capitals are made by subtracting 0x20,
// and at most ten long to fit the name field in records; the longest now has nine.
constexpr std::array<std::string_view, 96> WORDS = {
    "the",    "archive",   "file",    "member", "disk",   "program", "data",    "table",
    "of",     "and",       "to",      "a",      "in",     "is",      "for",     "with",
    "each",   "directory", "name",    "size",   "method", "stored",  "packed",  "bytes",
    "when",   "every",     "copy",    "drive",  "path",   "system",  "version", "memory",
    "screen", "command",   "line",    "option", "switch", "target",  "source",  "index",
    "record", "field",     "value",   "number", "first",  "last",    "next",    "before",
    "after",  "output",    "input",   "buffer", "block",  "sector",  "cluster", "format",
    "check",  "error",     "message", "prompt", "batch",  "run",     "start",   "end",
    "may",    "must",      "can",     "will",   "not",    "only",    "also",    "then",
    "here",   "there",     "which",   "that",   "this",   "these",   "those",   "from",
    "small",  "large",     "new",     "old",    "free",   "full",    "empty",   "long",
    "short",  "quick",     "careful", "simple", "plain",  "exact",   "whole",   "part",
};

std::string sentence(Random& r) {
  std::string s;
  // 5 to 16 words.
  const std::uint32_t words = 5 + r.below(12);
  for (std::uint32_t i = 0; i < words; ++i) {
    std::string word(WORDS[r.below(WORDS.size())]);
    // In ASCII a capital lies 0x20 below its small letter: 0x61 for a becomes 0x41 for A.
    if (i == 0) word[0] = static_cast<char>(word[0] - 0x20);
    // The first word draws no separator, so a sentence of n words uses n - 1 draws here.
    if (i > 0) s += (r.below(9) == 0 ? ", " : " ");
    s += word;
  }
  return s + (r.below(7) == 0 ? "?" : ".");
}

// Paragraphs of sentences wrapped at 72 columns, CR LF line ends, until about size bytes.
Bytes prose(Random& r, std::size_t size, std::string_view title) {
  Bytes out;
  append(out, title);
  append(out, "\r\n");
  append(out, std::string(title.size(), '='));
  append(out, "\r\n\r\n");
  // The size is tested only between paragraphs, so the text ends with a whole one and is usually
  // somewhat longer than asked.
  while (out.size() < size) {
    std::string line;
    const std::uint32_t sentences = 2 + r.below(6);
    for (std::uint32_t i = 0; i < sentences; ++i) {
      std::string s = sentence(r);
      std::size_t at = 0;
      while (at < s.size()) {
        const std::size_t space = s.find(' ', at);
        // Cuts the sentence at its blanks; the last word runs to the end, where substr gets npos
        // as its length.
        const std::string word =
            s.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? s.size() : space + 1;
        // The 1 is the blank before the word. A line of 67 with a four-letter word makes 72 and
        // stays; one of 68 would make 73 and is written out first. The test for an empty line
        // keeps a very long word from putting a blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > 72) {
          append(out, line);
          append(out, "\r\n");
          line.clear();
        }
        // The line is not reset between sentences, so they flow on within the paragraph.
        line += (line.empty() ? "" : " ") + word;
      }
    }
    append(out, line);
    append(out, "\r\n\r\n");
  }
  return out;
}

// A table of right-aligned numbers under a header, with ruled lines, about rows lines long.
Bytes table(Random& r, std::size_t rows, std::size_t columns) {
  Bytes out;
  std::string rule = "+";
  std::string head = "|";
  for (std::size_t c = 0; c < columns; ++c) {
    char cell[32];
    // Each cell is 12 characters wide: a blank, nine for the text, a blank and the bar. The eleven
    // dashes and plus of the rule and the number cells below have the same width, and must keep it
    // for the columns to line up.
    std::snprintf(cell, sizeof cell, " %-9s |",
                  (std::string("COL") + std::to_string(c + 1)).c_str());
    head += cell;
    rule += "-----------+";
  }
  append(out, rule + "\r\n" + head + "\r\n" + rule + "\r\n");
  std::vector<std::uint32_t> base(columns);
  // The starting value of each column; the rows then add to it.
  for (auto& b : base) b = r.below(100000);
  for (std::size_t row = 0; row < rows; ++row) {
    std::string line = "|";
    for (std::size_t c = 0; c < columns; ++c) {
      // Even columns grow by 0 to 9 a row and odd ones by 0 to 999. Numbers in neighbouring rows
      // thus share their leading digits, which gives the packer repeats to find.
      base[c] += r.below(c % 2 == 0 ? 10 : 1000);
      char cell[32];
      // The remainder keeps a number to nine digits, so it cannot push the bar out of line. The
      // longest table here, 4000 rows, stays below 4.1 million and is not affected.
      std::snprintf(cell, sizeof cell, " %9u |", base[c] % 1000000000u);
      line += cell;
    }
    append(out, line + "\r\n");
    // A rule after each 20 rows, at row 19, 39 and so on.
    if (row % 20 == 19) append(out, rule + "\r\n");
  }
  append(out, rule + "\r\n");
  return out;
}

// Fixed-size binary records: counters, small codes, zero-padded names, runs of padding.
Bytes records(Random& r, std::size_t count) {
  // A record has 32 bytes: 4 for the counter, 1 for the code, a zero, 10 for the name, 4 for the
  // value and 12 of padding. A count of 900 gives 28800 bytes.
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(1000 + i);
    // Low byte first: the first counter, 1000 or 0x3E8, is written as E8 03 00 00.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(id >> (8 * b)));
    out.push_back(static_cast<std::uint8_t>(r.below(6)));
    out.push_back(0);
    std::string name(WORDS[r.below(WORDS.size())]);
    // Fills the word up with zeros to the field's fixed width, which keeps all records the same
    // length.
    name.resize(10, '\0');
    append(out, name);
    const std::uint32_t value = r.below(70000);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    // One draw decides the whole run, so the 12 bytes are equal.
    out.insert(out.end(), 12, r.below(4) == 0 ? 0xFF : 0x00);
  }
  return out;
}

// Bytes like machine code: a small vocabulary of instruction patterns with immediates, padding
// runs of 0x90 and of zeros between routines.
Bytes code_like(Random& r, std::size_t size) {
  static constexpr std::array<std::array<std::uint8_t, 4>, 16> patterns = {{
      {0x55, 0x8B, 0xEC, 0x00},
      {0x8B, 0x46, 0x04, 0x00},
      {0x89, 0x46, 0xFE, 0x00},
      {0xE8, 0x00, 0x00, 0x00},
      {0x5D, 0xC3, 0x00, 0x00},
      {0xB8, 0x00, 0x4C, 0x00},
      {0xCD, 0x21, 0x00, 0x00},
      {0x50, 0x53, 0x51, 0x52},
      {0x5A, 0x59, 0x5B, 0x58},
      {0x33, 0xC0, 0x00, 0x00},
      {0x3B, 0xC3, 0x74, 0x00},
      {0x75, 0x00, 0x00, 0x00},
      {0xEB, 0x00, 0x00, 0x00},
      {0x8A, 0x07, 0x00, 0x00},
      {0x88, 0x05, 0x00, 0x00},
      {0x26, 0x8B, 0x1E, 0x00},
  }};
  // How many bytes of the pattern at the same index are written; the rest of its row is only
  // filler for the array. Both tables must be kept in step.
  static constexpr std::array<std::uint8_t, 16> lengths = {3, 3, 3, 3, 2, 3, 2, 4,
                                                           4, 2, 3, 1, 1, 2, 2, 3};
  Bytes out;
  while (out.size() < size) {
    const std::uint32_t k = r.below(16);
    out.insert(out.end(), patterns[k].begin(), patterns[k].begin() + lengths[k]);
    // These three patterns get a changing operand: one random byte, and for index 3 a second one
    // below 16. The other patterns are written as they stand.
    if (k == 3 || k == 11 || k == 12) {
      out.push_back(static_cast<std::uint8_t>(r.next()));
      if (k == 3) out.push_back(static_cast<std::uint8_t>(r.below(16)));
    }
    if (r.below(40) == 0) out.insert(out.end(), 1 + r.below(300), r.below(2) == 0 ? 0x90 : 0x00);
  }
  // Cuts the last pattern or run short, so the size is met exactly.
  out.resize(size);
  return out;
}

// One draw for each byte, with no pattern for a packer to use.
Bytes noise(Random& r, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(r.next() >> 24);
  return out;
}

// A configuration file: sections and key=value lines.
Bytes config(Random& r, std::size_t sections) {
  Bytes out;
  for (std::size_t s = 0; s < sections; ++s) {
    // The section's number makes its name unique even when the same word is drawn again.
    append(out, "[" + std::string(WORDS[r.below(WORDS.size())]) + std::to_string(s) + "]\r\n");
    const std::uint32_t keys = 3 + r.below(8);
    for (std::uint32_t k = 0; k < keys; ++k) {
      std::string key(WORDS[r.below(WORDS.size())]);
      // Raises every letter, so keys are in capitals while section names stay in small letters.
      for (char& c : key) c = static_cast<char>(c - 0x20);
      append(out, key + "=" + std::to_string(r.below(1000)) + "\r\n");
    }
    append(out, "\r\n");
  }
  return out;
}

// Long runs of the run-length marker and of other bytes, some over 255 long.
Bytes runs(Random& r, std::size_t size) {
  Bytes out;
  while (out.size() < size) {
    // About one run in three is of the marker byte, which a run-length packer has to escape when
    // it stands for itself.
    const std::uint8_t value = r.below(3) == 0 ? 0x90 : static_cast<std::uint8_t>(r.below(256));
    // The inner draw picks the limit: one run in four may reach 700 bytes, the others at most 8.
    // Neighbouring runs can draw the same value and join into a longer one.
    out.insert(out.end(), 1 + r.below(r.below(4) == 0 ? 700 : 8), value);
  }
  out.resize(size);
  return out;
}

// How a member's bytes are made.
enum class Kind { prose, table, records, code, noise, config, runs, mixed, empty, one_byte };

// One line of the tables below. The name serves as the member's name, as part of its seed and, for
// prose and mixed, as the title in the text, so renaming a member also changes its bytes.
struct Plan {
  const char* name;
  std::uint8_t method;
  Kind kind;
  // For records 900 means 900 records and for config 30 means 30 sections. The empty and one_byte
  // kinds ignore it.
  std::size_t size;  // bytes, rows or records, as the kind takes it
};

Bytes make(const Plan& plan, Random& r) {
  switch (plan.kind) {
    case Kind::prose:
      return prose(r, plan.size, plan.name);
    case Kind::table:
      // 4 to 7 columns; this draw comes before those that fill the table.
      return table(r, plan.size, 4 + r.below(4));
    case Kind::records:
      return records(r, plan.size);
    case Kind::code:
      return code_like(r, plan.size);
    case Kind::noise:
      return noise(r, plan.size);
    case Kind::config:
      return config(r, plan.size);
    case Kind::runs:
      return runs(r, plan.size);
    case Kind::mixed: {
      // Text, a table and text again. The shares do not add up to the size: for 12000 they are at
      // least 6000 bytes of prose, 75 rows that take 5166 bytes with header and rules, and at
      // least 4000 bytes of notes.
      Bytes out = prose(r, plan.size / 2, plan.name);
      const Bytes rows = table(r, plan.size / 160, 5);
      out.insert(out.end(), rows.begin(), rows.end());
      const Bytes more = prose(r, plan.size / 3, "Notes");
      out.insert(out.end(), more.begin(), more.end());
      return out;
    }
    case Kind::empty:
      return {};
    case Kind::one_byte:
      // The run-length marker on its own, a literal that has to be escaped.
      return {0x90};
  }
  // No Kind gets here. The switch has no default, so a compiler can warn when a new Kind is not
  // handled.
  return {};
}

constexpr std::uint8_t M2 = METHOD_STORED;
constexpr std::uint8_t M10 = METHOD_10;
constexpr std::uint8_t M11 = METHOD_11;

SampleDeliverable build(const std::string& name, int day, const std::vector<Plan>& plans) {
  SampleDeliverable d{name, name + ".EXE", {}};
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const Plan& plan = plans[i];
    // A fresh generator for each member, seeded with a text such as QAV72CON/SYSTEM.CFG. The bytes
    // depend on the two names and the plan alone, so adding or moving members leaves the contents
    // of the others as they were.
    Random r(seed_of(name + "/" + plan.name));
    SampleMember m;
    m.name = plan.name;
    m.method = plan.method;
    m.date = pack_dos_date(1994, 6, day);
    // Times rise with the index: the minutes return to 0 after 20 members, just when the hour
    // steps up. Seconds are multiples of 14 and so even, which DOS time can hold. Index 21 gives
    // 10:03:54.
    m.time = pack_dos_time(9 + static_cast<int>(i / 20), static_cast<int>((i * 3) % 60),
                           static_cast<int>((i * 14) % 60));
    // Some name fields keep bytes of an older, longer name behind the NUL.
    const std::size_t room = MEMBER_NAME_SIZE - 1 - m.name.size();
    // Every third member, from the second on, gets a tail, cut to the room there is: with four
    // bytes free it is OLDN.
    if (i % 3 == 1 && room > 0) m.name_tail = std::string("OLDNAME.BAK").substr(0, room);
    m.data = make(plan, r);
    d.members.push_back(std::move(m));
  }
  return d;
}

}  // namespace

// Builds everything anew on each call, with the same result. The day passed to build, 1 to 6,
// dates all members of one deliverable.
std::vector<SampleDeliverable> sample_deliverables() {
  std::vector<SampleDeliverable> all;
  all.push_back(build("QAV72EXE", 1,
                      {{"MAIN.BIN", M11, Kind::code, 48000},
                       {"OVERLAY.BIN", M11, Kind::code, 21000},
                       {"RESOURCE.DAT", M2, Kind::noise, 7168}}));
  all.push_back(build("QAV72TXT", 2,
                      {{"README.TXT", M11, Kind::prose, 6000},
                       {"INSTALL.TXT", M11, Kind::prose, 9000},
                       {"CHANGES.TXT", M10, Kind::prose, 14000},
                       {"LICENSE.TXT", M11, Kind::prose, 11000},
                       {"FAQ.TXT", M11, Kind::prose, 18000},
                       {"HISTORY.TXT", M10, Kind::prose, 40000},
                       {"NOTES.TXT", M11, Kind::prose, 2000},
                       {"TIPS.TXT", M11, Kind::prose, 700},
                       {"ERRATA.TXT", M11, Kind::prose, 3000},
                       {"CREDITS.TXT", M11, Kind::prose, 1500},
                       {"GLOSSARY.TXT", M10, Kind::prose, 25000},
                       {"ORDER.TXT", M11, Kind::table, 40},
                       {"BUGS.TXT", M11, Kind::prose, 300}}));
  all.push_back(build("QAV72DOC", 3,
                      {{"CHAP01.DOC", M11, Kind::mixed, 12000},
                       {"CHAP02.DOC", M11, Kind::mixed, 30000},
                       {"CHAP03.DOC", M11, Kind::mixed, 8000},
                       {"CHAP04.DOC", M11, Kind::mixed, 45000},
                       {"CHAP05.DOC", M11, Kind::mixed, 16000},
                       {"CHAP06.DOC", M11, Kind::mixed, 5000},
                       {"CHAP07.DOC", M11, Kind::mixed, 60000},
                       {"CHAP08.DOC", M11, Kind::mixed, 22000},
                       {"CHAP09.DOC", M11, Kind::mixed, 9000},
                       {"CHAP10.DOC", M11, Kind::mixed, 27000},
                       {"CHAP11.DOC", M11, Kind::mixed, 14000},
                       {"CHAP12.DOC", M11, Kind::mixed, 7000},
                       {"INDEX.DOC", M11, Kind::table, 400},
                       {"APPENDIX.DOC", M11, Kind::table, 150}}));
  // The widest mix: each Kind occurs here, nine members use method 10 and the other 21 use method
  // 11. With 30 members it is the only one long enough to reach the second hour in build.
  all.push_back(
      build("QAV72UTL", 4,
            {{"SORT.BIN", M10, Kind::code, 12000},    {"FIND.BIN", M10, Kind::code, 9000},
             {"DUMP.BIN", M10, Kind::code, 15000},    {"CODES.TBL", M10, Kind::table, 300},
             {"FONTS.DAT", M10, Kind::records, 900},  {"LARGE.DAT", M10, Kind::table, 4000},
             {"KEYS.CFG", M10, Kind::config, 30},     {"PATTERN.DAT", M10, Kind::runs, 30000},
             {"MANUAL.TXT", M10, Kind::prose, 60000}, {"COPY.BIN", M11, Kind::code, 11000},
             {"MOVE.BIN", M11, Kind::code, 7000},     {"LIST.BIN", M11, Kind::code, 13000},
             {"VIEW.BIN", M11, Kind::code, 24000},    {"EDIT.BIN", M11, Kind::code, 36000},
             {"CALC.BIN", M11, Kind::code, 8000},     {"CLOCK.BIN", M11, Kind::code, 3000},
             {"TREE.BIN", M11, Kind::code, 5000},     {"UNITS.TBL", M11, Kind::table, 200},
             {"COLORS.TBL", M11, Kind::table, 60},    {"PRINTERS.DAT", M11, Kind::records, 400},
             {"MODEMS.DAT", M11, Kind::records, 250}, {"SETUP.CFG", M11, Kind::config, 12},
             {"DEFAULT.CFG", M11, Kind::config, 4},   {"RANDOM.DAT", M11, Kind::noise, 5000},
             {"RUNS.DAT", M11, Kind::runs, 20000},    {"EMPTY.LOG", M11, Kind::empty, 0},
             {"ONE.DAT", M11, Kind::one_byte, 1},     {"HELP.TXT", M11, Kind::prose, 20000},
             {"USAGE.TXT", M11, Kind::prose, 4000},   {"BIG.DAT", M11, Kind::mixed, 150000}}));
  // The case of a single member.
  all.push_back(build("QAV72CON", 5, {{"SYSTEM.CFG", M11, Kind::config, 40}}));
  all.push_back(build("QAV7MRK", 6,
                      {{"MARKS.TXT", M11, Kind::prose, 5000},
                       {"RESULTS.TBL", M11, Kind::table, 120},
                       {"SCORES.DAT", M11, Kind::records, 300}}));
  return all;
}
