// The DOS image against the Linux image: the same archives run by build/bin/extractor as a process
// and by build/dos/EXTRACT.EXE in DOSBox, their console bytes, files and exit codes compared case
// by case. Every case runs in one start of DOSBox. Where DOS and Linux differ by nature the
// comparison says so: DOSBox does not echo a key read into redirected output, and it cannot set a
// file's date, so dates are not compared; DOS shows control codes as ^ and a letter; what the
// Linux image cannot be made to meet (little memory, DOS 2, a failing disk or Ctrl-C, which
// FAULT.COM brings, names that only DOS refuses) is compared with the console, exit code and files
// DOS must show. No run changes the deliverable, nor an old file whose replacement failed. Beside
// each case the stack probe (build/dos/STACK.EXE) runs it too: it must do the same, and the
// deepest stack any case used must leave room for DOS, resident programs and interrupt handlers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>

#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "tests/dos/dosbox.h"
#include "tests/support/archive_builder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/sample_archives.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace sample_archives;

namespace {

std::string dos_image_path() { return SFX_DOS_IMAGE_PATH; }
std::string deliverables_dir() { return test_paths::binary_dir() + "/deliverables"; }
std::string sfxtool_path() { return test_paths::binary_dir() + "/bin/sfxtool"; }

// The DOS version DOSBox reports unless told otherwise.
const std::string DOSBOX_DOS_VERSION = "5 0";

const char* const DELIVERABLES[] = {"QAV72EXE", "QAV72TXT", "QAV72DOC",
                                    "QAV72UTL", "QAV72CON", "QAV7MRK"};

// ---- Archives of the DOS runs alone -------------------------------------------------------------

// A stored member BIG.BIN of 20,000 bytes (five writes of the 4 KB buffer), its CRC right or
// wrong, to replace an old BIG.BIN; then NEXT.TXT.
Bytes replacing_archive(bool good_crc) {
  const Bytes big = pattern_bytes(20000, 21);
  ArchiveBuilder b;
  b.member(make_header("BIG.BIN", METHOD_STORED, 20000, 20000, crc_of(big) ^ (good_crc ? 0 : 1)),
           big);
  b.stored("NEXT.TXT", prose(700, 22));
  return b.end_marker().final_record().bytes();
}
const Bytes OLD_BIG = pattern_bytes(30000, 23);

// Stored members of the given names, each a line of text, then LAST.TXT.
Bytes named_archive(std::initializer_list<const char*> names) {
  ArchiveBuilder b;
  for (const char* name : names) b.stored(name, bytes_of(std::string("member ") + name + "\r\n"));
  b.stored("LAST.TXT", prose(400, 24));
  return b.end_marker().final_record().bytes();
}

// Members under stored paths ("" for none), each a line of text, then LAST.TXT.
Bytes stored_paths_archive(std::initializer_list<std::pair<const char*, const char*>> members) {
  ArchiveBuilder b;
  for (const auto& [path, name] : members) {
    b.stored(name, bytes_of(std::string("member ") + path + name + "\r\n"));
  }
  b.stored("LAST.TXT", prose(400, 24));
  b.end_marker();
  std::uint16_t entry = 0;
  for (const auto& member : members) {
    ++entry;
    if (*member.first != '\0') b.record(RECORD_STORED_PATH, entry, member.first);
  }
  return b.final_record().bytes();
}

// A member whose file would take the place of a directory that an earlier member's stored path
// made.
Bytes directory_named_archive() {
  ArchiveBuilder b;
  b.stored("GUIDE.DOC", prose(500, 27));
  b.stored("DOCS", bytes_of("in a directory's place\r\n"));
  b.stored("LAST.TXT", prose(400, 24));
  b.end_marker();
  b.record(RECORD_STORED_PATH, 1, "DOCS\\");
  return b.final_record().bytes();
}

// Escape sequences and other control codes in the archive's remark and in a member's name.
Bytes controls_archive() {
  ArchiveBuilder b;
  b.stored("A\x1B[0m.TXT", bytes_of("escaped\r\n"));
  b.stored("PLAIN.TXT", prose(300, 25));
  b.end_marker();
  b.record(RECORD_REMARK, 0, "\x1B[2J\x1B[1;37;41mRemark\x07\tTab\x0C\x01\x1A.");
  return b.final_record().bytes();
}

// ---- Cases -------------------------------------------------------------------------------------

struct Case {
  std::string exe;  // the deliverable's file name in that folder
  Bytes linux_exe;
  Bytes dos_exe;
  Bytes probe_exe;   // the DOS deliverable with the stack probe's image
  std::string tail;  // the command tail
  std::string keys;  // the answers, in the order the questions come
  std::vector<std::pair<std::string, Bytes>> existing;  // files there before the run
  int loadfix_kb = 0;  // conventional memory DOSBox takes away before the run
  std::string
      dos_version;  // the DOS version DOSBox reports during the run ("2 11"), if not its own
  bool from_below = false;  // started from the folder SUB below its own, as ..\EXE
  std::string wrapper;      // what runs the deliverable in DOSBox: LH, or FAULT.COM ("\\FAULT W3")
  std::string dos_input;    // standard input in DOSBox if not the keys' file: NUL
  // The target is drive A, an empty 720 KB floppy image holding the existing files.
  bool floppy = false;
  // DOS shows control codes as ^ and a letter: compared with the Linux console shown so.
  bool controls_shown = false;
  // For a case the Linux image cannot be run alike (its memory cannot be limited from outside, it
  // always knows its own path, no fault can be brought to it, its names are not DOS's): the DOS
  // run's expected console, where {bar} stands for any part of a progress bar, its exit code and
  // the files it writes beside the existing ones.
  std::optional<std::string> expected_console;
  int expected_exit = 0;
  std::map<std::string, Bytes> expected_written;
  std::vector<std::string> kept;  // existing files the run must leave as they were
};

Case archive_case(const Bytes& archive, const std::string& tail = "", const std::string& keys = "",
                  const std::string& exe = "TEST.EXE") {
  Case c;
  c.exe = exe;
  c.linux_exe = bind_archive(read_file_bytes(test_paths::extractor()), archive, c.exe);
  c.dos_exe = bind_archive(read_file_bytes(dos_image_path()), archive, c.exe);
  c.tail = tail;
  c.keys = keys;
  return c;
}

Case deliverable_case(const std::string& name) {
  Case c;
  c.exe = name + ".EXE";
  c.linux_exe = read_file_bytes(deliverables_dir() + "/" + c.exe);
  c.dos_exe = read_file_bytes(deliverables_dir() + "/dos/" + c.exe);
  return c;
}

Case overwrite_case(const std::string& tail, const std::string& keys) {
  Case c = archive_case(overwrite_archive(), tail, keys);
  c.existing = {{"KEEP.TXT", bytes_of("old\r\n")}, {"REPLACE.TXT", bytes_of("old\r\n")}};
  return c;
}

Case low_memory_case(int loadfix_kb) {
  Case c = archive_case(methods_archive(), "OUT");
  c.loadfix_kb = loadfix_kb;
  return c;
}

// A deliverable made by sfxtool create from a folder of files, once for each host.
Case sfxtool_case(const TempDir& scratch) {
  const std::string input = scratch / "input";
  fs::create_directories(input + "/sub");
  write_file_bytes(input + "/readme.txt", prose(7000, 20));
  write_file_bytes(input + "/sub/data.bin", runs(9000));
  Case c;
  c.exe = "SETUP.EXE";
  for (const std::string host : {"linux", "dos"}) {
    const std::string out = scratch / (host + ".exe");
    const ProcessResult made =
        run_process({sfxtool_path(), "create", "-q", "--for", host, "--name", c.exe, "--remark",
                     "Made by sfxtool.", out, "-C", input, "."});
    if (made.exit_code != 0) throw std::runtime_error("sfxtool create failed: " + made.err);
    (host == "dos" ? c.dos_exe : c.linux_exe) = read_file_bytes(out);
  }
  c.tail = "/N /P OUT";
  return c;
}

struct CaseRecipe {
  std::string name;  // the case's folder on both sides: up to 8 capitals and digits
  std::function<Case(const TempDir& scratch)> make;
};

const std::vector<CaseRecipe>& case_recipes() {
  static const std::vector<CaseRecipe> recipes = [] {
    std::vector<CaseRecipe> all;
    for (const char* name : DELIVERABLES) {
      all.push_back({name, [name](const TempDir&) { return deliverable_case(name); }});
    }
    const auto simple = [&all](const char* name, Bytes (*archive)(), const char* tail,
                               const char* keys) {
      all.push_back({name, [=](const TempDir&) { return archive_case(archive(), tail, keys); }});
    };
    simple("METHODS", methods_archive, "OUT", "");
    simple("DAMAGED", damaged_archive, "", "");
    // x is no answer: it is ignored and the question waits for Y.
    simple("REMARKS", remarks_archive, "", "xY");
    simple("REMARKNO", remarks_archive, "", "N");
    simple("REMARKN", remarks_archive, "/n", "");
    simple("PATHS", paths_archive, "/P OUT\\", "");
    simple("NOPATHS", paths_archive, "OUT", "");
    simple("HOSTREC", host_records_archive, "/P OUT", "");
    simple("EMPTY", empty_archive, "", "");
    all.push_back({"OVERASK", [](const TempDir&) { return overwrite_case("", "NY"); }});
    all.push_back({"OVERALL", [](const TempDir&) { return overwrite_case("/W", ""); }});
    // Little memory left (DOSBox then has about 71 KB): the program's 64 KB are there, and nothing
    // changes.
    all.push_back({"SMALLMEM", [](const TempDir&) { return low_memory_case(560); }});
    // Too little for the program's 64 KB.
    all.push_back({"NOMEM", [](const TempDir&) {
                     Case c = low_memory_case(600);
                     c.expected_console = "Insufficient Memory\r\n";
                     c.expected_exit = 2;
                     return c;
                   }});
    all.push_back({"SFXTOOL", sfxtool_case});
    // DOS 2 does not tell a program its path: the deliverable opens its own file by its self name,
    // found in the current directory, so it works when started there and not from elsewhere.
    all.push_back({"DOS2HERE", [](const TempDir&) {
                     Case c = archive_case(overwrite_archive());
                     c.dos_version = "2 11";
                     return c;
                   }});
    all.push_back({"DOS2AWAY", [](const TempDir&) {
                     Case c = archive_case(overwrite_archive());
                     c.dos_version = "2 11";
                     c.from_below = true;
                     c.expected_console = "Could not open TEST.EXE\r\n";
                     c.expected_exit = 4;  // no member could be read
                     return c;
                   }});

    // A failed replacement keeps the old file and leaves no temporary one: a wrong CRC,
    // replacing without a question or answered Y; damaged data; a critical error on the third
    // write, answered Fail (DOS 5) or Abort (DOS 2, which knows no Fail: DOS ends the program
    // through INT 23h); Ctrl-C in the middle of the bar and a full floppy, on DOS 5 and on DOS 2
    // (whose temporary files the program names itself).
    const auto replacing = [](bool good_crc, const char* tail, const char* keys) {
      Case c = archive_case(replacing_archive(good_crc), tail, keys);
      c.existing = {{"BIG.BIN", OLD_BIG}};
      c.kept = {"BIG.BIN"};
      return c;
    };
    all.push_back({"CRCKEEP", [=](const TempDir&) { return replacing(false, "/W", ""); }});
    all.push_back({"CRCASK", [=](const TempDir&) { return replacing(false, "", "Y"); }});
    // Damaged data of every method, each member replacing an old file.
    all.push_back({"BADKEEP", [](const TempDir&) {
                     Case c = archive_case(damaged_archive(), "/W");
                     c.existing = {{"WRONG.CRC", OLD_BIG},
                                   {"FLIP11.TXT", bytes_of("old\r\n")},
                                   {"FLIP10.TXT", bytes_of("old\r\n")}};
                     c.kept = {"WRONG.CRC", "FLIP11.TXT", "FLIP10.TXT"};
                     return c;
                   }});
    // The good member under a fault: the console up to it, exit code 7, the old file kept.
    const auto faulted = [=](const char* wrapper, const char* version, const std::string& console) {
      Case c = replacing(true, "/W", "");
      c.wrapper = wrapper;
      c.dos_version = version;
      c.expected_console = console;
      c.expected_exit = 7;
      return c;
    };
    all.push_back({"FAILW", [=](const TempDir&) {
                     return faulted("\\FAULT W3", "", "Expanding BIG.BIN {bar}Disk Error\r\n");
                   }});
    all.push_back({"ABORTW2", [=](const TempDir&) {
                     return faulted("\\FAULT W3", "2 11", "Expanding BIG.BIN {bar}");
                   }});
    // Ctrl-C before the 40th character: the bar's second cell.
    for (const auto& [name, version] : {std::pair{"CTRLC", ""}, std::pair{"CTRLC2", "2 11"}}) {
      all.push_back({name, [=](const TempDir&) {
                       return faulted("\\FAULT C40", version,
                                      "Expanding BIG.BIN " + std::string(10, '\xB0') +
                                          std::string(10, '\x08') + "\xDB");
                     }});
    }

    for (const auto& [name, version] : {std::pair{"FULLDISK", ""}, std::pair{"FULLDOS2", "2 11"}}) {
      all.push_back({name, [=](const TempDir&) {
                       // 300,000 bytes on the floppy, and a member of 500,000 to replace them.
                       ArchiveWriter w;
                       w.add(member("BIG.BIN", MethodChoice::method10), runs(500000));
                       Case c = archive_case(w.finish(), "/W A:\\");
                       c.floppy = true;
                       c.dos_version = version;
                       c.existing = {{"BIG.BIN", pattern_bytes(300000, 26)}};
                       c.kept = {"BIG.BIN"};
                       c.expected_console =
                           "Expanding A:\\BIG.BIN {bar}Disk full or write error\r\n";
                       c.expected_exit = 7;
                       return c;
                     }});
    }

    // The deliverable never writes its own file: a member of its name is refused, by its full
    // name (DOS 5) or by its name alone (DOS 2), and the members behind it follow.
    const auto self_named = [](const char* version) {
      Case c =
          archive_case(named_archive({"A.TXT", "SETUP.EXE", "Z.TXT"}), "/W .\\", "", "SETUP.EXE");
      c.dos_version = version;
      c.expected_console =
          "Expanding .\\A.TXT {bar}Finished. \r\nCould not open .\\SETUP.EXE\r\n"
          "Expanding .\\Z.TXT {bar}Finished. \r\nExpanding .\\LAST.TXT {bar}Finished. \r\n";
      c.expected_exit = 4;
      c.expected_written = {{"A.TXT", bytes_of("member A.TXT\r\n")},
                            {"Z.TXT", bytes_of("member Z.TXT\r\n")},
                            {"LAST.TXT", prose(400, 24)}};
      return c;
    };
    all.push_back({"SELFNAME", [=](const TempDir&) { return self_named(""); }});
    all.push_back({"SELFDOS2", [=](const TempDir&) { return self_named("2 11"); }});
    // DOS 2's temporary files take names of their own, SFXTEMPA.$$$ to SFXTEMPZ.$$$: a member of
    // such a name (in any case) is written under another one.
    all.push_back({"DOS2TEMP", [](const TempDir&) {
                     Case c = archive_case(named_archive({"sfxtempa.$$$", "SFXTEMPB.$$$"}), "/W");
                     c.dos_version = "2 11";
                     c.expected_console =
                         "Expanding sfxtempa.$$$ {bar}Finished. \r\n"
                         "Expanding SFXTEMPB.$$$ {bar}Finished. \r\n"
                         "Expanding LAST.TXT {bar}Finished. \r\n";
                     c.expected_written = {{"SFXTEMPA.$$$", bytes_of("member sfxtempa.$$$\r\n")},
                                           {"SFXTEMPB.$$$", bytes_of("member SFXTEMPB.$$$\r\n")},
                                           {"LAST.TXT", prose(400, 24)}};
                     return c;
                   }});
    // Names DOS would cut to 8.3 (two of them to the same ABCDEFGH) or drop a space from, and a
    // name it cannot make (a second dot), are refused before anything is written; a name ending
    // in its dot is the name without it.
    all.push_back(
        {"LONGNAME", [](const TempDir&) {
           Case c = archive_case(named_archive({"ABCDEFGHIJ1", "ABCDEFGHIJ2", "NAME.TEXT", "A.B.C",
                                                "A B.TXT", "END."}),
                                 "/W");
           c.expected_console =
               "Could not open ABCDEFGHIJ1\r\nCould not open ABCDEFGHIJ2\r\n"
               "Could not open NAME.TEXT\r\nCould not open A.B.C\r\nCould not open A B.TXT\r\n"
               "Expanding END. {bar}Finished. \r\nExpanding LAST.TXT {bar}Finished. \r\n";
           c.expected_exit = 4;
           c.expected_written = {{"END", bytes_of("member END.\r\n")},
                                 {"LAST.TXT", prose(400, 24)}};
           return c;
         }});
    // Devices are never written to: the names of DOS's own refused as on Linux, a device that a
    // driver installed (DOSBox's EMS driver) by what IOCTL 4400h tells of it.
    all.push_back(
        {"DEVICES", [](const TempDir&) {
           return archive_case(
               named_archive({"CON", "NUL", "PRN", "con.txt", "AUX", "CLOCK$", "COM1", "LPT1.DOC",
                              "COM9", "lpt9.txt", "AUX  .TXT", "NUL ", "Clock$.Dat"}),
               "/W");
         }});
    // Device names in stored paths, padded with spaces (which DOS reads as the device too), with
    // an extension, below another directory.
    all.push_back({"DEVPATHS", [](const TempDir&) {
                     return archive_case(stored_paths_archive({{"CON \\", "A.TXT"},
                                                               {"NUL .X\\", "B.TXT"},
                                                               {"PRN\\", "C.TXT"},
                                                               {"LPT9\\", "D.TXT"},
                                                               {"COM1.DIR\\", "E.TXT"},
                                                               {"clock$\\", "F.TXT"},
                                                               {"SUB\\AUX\\", "G.TXT"}}),
                                         "/P /W");
                   }});
    all.push_back({"DRIVERS", [](const TempDir&) {
                     Case c = archive_case(named_archive({"EMMXXXX0"}), "/W");
                     c.expected_console =
                         "Could not open EMMXXXX0\r\nExpanding LAST.TXT {bar}Finished. \r\n";
                     c.expected_exit = 4;
                     c.expected_written = {{"LAST.TXT", prose(400, 24)}};
                     return c;
                   }});
    // A directory is not replaced by a file.
    all.push_back({"DIRNAME", [](const TempDir&) {
                     return archive_case(directory_named_archive(), "/P /W");
                   }});
    // Stored paths and names of dots are refused as on Linux: nothing lands outside the target,
    // nothing is made that DOS could not make.
    // Stored paths climbing with dots, as DOSBox and some DOS shells read "..." (two levels up) and
    // "...." (three); a stored path or name beginning with a dot, "." before a name composing one.
    all.push_back({"DOTS", [](const TempDir&) {
                     return archive_case(stored_paths_archive({{"...\\", "EVIL.TXT"},
                                                               {"SUB\\....\\", "DEEPER.TXT"},
                                                               {"", ".HIDDEN"},
                                                               {".SSH\\", "RC"},
                                                               {".", "PROFILE"},
                                                               {"SUB\\.X\\", "F.TXT"}}),
                                         "/P OUT");
                   }});

    // Questions with the input at its end answer N: what ECHO Y| feeds (DOSBox's shell has no
    // pipes: the same bytes from a file), an empty file, NUL.
    all.push_back({"ECHOY", [](const TempDir&) { return overwrite_case("", "Y\r\n"); }});
    all.push_back({"NOKEYS", [](const TempDir&) { return overwrite_case("", ""); }});
    all.push_back({"NULKEYS", [](const TempDir&) {
                     Case c = overwrite_case("", "");
                     c.dos_input = "NUL";
                     return c;
                   }});
    // Control codes from the archive reach the console as ^ and a letter.
    all.push_back({"CONTROLS", [](const TempDir&) {
                     Case c = archive_case(controls_archive(), "/N");
                     c.controls_shown = true;
                     return c;
                   }});
    // Memory that 48h would hand out beyond the program's segment does not matter: loaded high,
    // above a hole, with the last-fit strategy.
    const auto memory = [](const char* wrapper) {
      Case c = archive_case(methods_archive(), "OUT");
      c.wrapper = wrapper;
      return c;
    };
    all.push_back({"LOADHIGH", [=](const TempDir&) { return memory("LH"); }});
    all.push_back({"HOLE", [=](const TempDir&) { return memory("\\FAULT H"); }});
    all.push_back({"LASTFIT", [=](const TempDir&) { return memory("\\FAULT L"); }});
    return all;
  }();
  return recipes;
}

// ---- Running and reading the results -----------------------------------------------------------

std::vector<std::string> words_of(const std::string& tail) {
  std::vector<std::string> words;
  std::istringstream in(tail);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every file below dir but the deliverable, by its path relative to dir.
std::map<std::string, Bytes> files_below(const std::string& dir, const std::string& exe) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_regular_file() && name != exe) files[name] = read_file_bytes(entry.path());
    if (entry.is_directory()) files[name + "/"] = {};
  }
  return files;
}

void place(const std::string& dir, const Case& c, const Bytes& exe) {
  fs::create_directories(c.from_below ? dir + "/SUB" : dir);
  for (const auto& [name, bytes] : c.existing) write_file_bytes(dir + "/" + name, bytes);
  write_file_bytes(dir + "/" + c.exe, exe);
  ::chmod((dir + "/" + c.exe).c_str(), 0755);
}

// The console without the echoes of the keys read behind each " [Y/N]:", which DOS echoes but
// DOSBox does not put into redirected output: a question takes keys up to its answer (Y, y, N or
// n) or the end of the keys. echoed collects the keys found echoed, in order.
std::string without_answers(const std::string& console, const std::string& keys,
                            std::string& echoed) {
  static const std::string question = " [Y/N]:";
  std::string out;
  std::size_t from = 0;
  std::size_t next_key = 0;
  for (std::size_t at; (at = console.find(question, from)) != std::string::npos;) {
    std::size_t end = at + question.size();
    while (next_key < keys.size() && end < console.size() && console[end] == keys[next_key]) {
      echoed += keys[next_key++];
      if (std::strchr("YyNn", console[end++]) != nullptr) break;
    }
    out.append(console, from, at + question.size() - from);
    from = end;
  }
  out.append(console, from, std::string::npos);
  return out;
}

// What differs between the files of run a and those of run b, one line per file; empty when they
// are the same.
std::string differences(const std::map<std::string, Bytes>& a, const std::string& a_name,
                        const std::map<std::string, Bytes>& b, const std::string& b_name) {
  std::string report;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end()) {
      report += name + ": only " + a_name + "\n";
    } else if (bytes != other->second) {
      std::size_t at = 0;
      while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at]) ++at;
      report += name + ": " + std::to_string(bytes.size()) + " bytes " + a_name + ", " +
                std::to_string(other->second.size()) + " " + b_name + ", first difference at " +
                std::to_string(at) + "\n";
    }
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) report += name + ": only " + b_name + "\n";
  }
  return report;
}

// An empty 720 KB floppy image: FAT12, two sectors a cluster, 112 root entries, as DOS formats it.
Bytes blank_floppy() {
  constexpr std::size_t SECTOR = 512;
  Bytes image(1440 * SECTOR, 0);
  const std::uint8_t boot[] = {0xEB, 0x3C, 0x90, 'S', 'F',  'X',  'T',
                               'E',  'S',  'T',  ' ', 0x00, 0x02,  // bytes a sector
                               2,                                  // sectors a cluster
                               0x01, 0x00,                         // reserved sectors
                               2,                                  // FATs
                               0x70, 0x00,                         // root entries
                               0xA0, 0x05,                         // sectors
                               0xF9,                               // media: 720 KB
                               0x03, 0x00,                         // sectors a FAT
                               0x09, 0x00,                         // sectors a track
                               0x02, 0x00};                        // heads
  std::copy(std::begin(boot), std::end(boot), image.begin());
  image[510] = 0x55;
  image[511] = 0xAA;
  for (const std::size_t fat : {1, 4}) {
    image[fat * SECTOR] = 0xF9;
    image[fat * SECTOR + 1] = 0xFF;
    image[fat * SECTOR + 2] = 0xFF;
  }
  return image;
}

// The same deliverable with the stack probe's image (build/dos/STACK.EXE) in place of the image.
Bytes with_stack_probe(const Bytes& deliverable) {
  const Container container = recognise_container(deliverable);
  const std::span<const std::uint8_t> archive =
      std::span<const std::uint8_t>(deliverable).subspan(container.archive_offset);
  return bind_deliverable(image_of(read_file_bytes(SFX_DOS_STACK_PROBE_PATH)), archive,
                          container.self_name);
}

struct Outcome {
  std::string console;
  int exit_code = -1;
  std::map<std::string, Bytes> files;
  int stack_used = -1;            // the stack probe's runs: the bytes of stack the program used
  bool deliverable_kept = false;  // the deliverable's file is as it was placed
};

struct Results {
  std::string skip_reason;
  std::string dosbox_trouble;  // set when DOSBox did not end by itself
  std::map<std::string, Outcome> linux_runs;
  std::map<std::string, Outcome> dos_runs;
  std::map<std::string, Outcome> probe_runs;
  std::map<std::string, std::string> keys;  // each case's answers
  std::map<std::string, Case> cases;
};

Results run_all() {
  Results results;
  const std::string dosbox = dosbox_program();
  if (dosbox.empty()) {
    results.skip_reason =
        "dosbox not found on PATH: the DOS image is not run (scripts/bootstrap dos)";
    return results;
  }
  static TempDir root;
  std::map<std::string, Case>& cases = results.cases;
  for (const CaseRecipe& recipe : case_recipes()) {
    Case c = recipe.make(root);
    c.probe_exe = with_stack_probe(c.dos_exe);
    cases.emplace(recipe.name, std::move(c));
  }
  const std::string c_drive = root / "C";
  fs::create_directories(c_drive + "/R");
  fs::create_directories(c_drive + "/P");

  // What the shell gives the FAULT wrapper's cases.
  write_file_bytes(c_drive + "/FAULT.COM", read_file_bytes(SFX_DOS_FAULT_PATH));

  std::vector<std::string> batch;
  for (const auto& [name, c] : cases) {
    const std::string linux_dir = root / ("linux/" + name);
    place(linux_dir, c, c.linux_exe);
    if (c.expected_console) {
      std::map<std::string, Bytes> expected = files_below(linux_dir, c.exe);
      expected.insert(c.expected_written.begin(), c.expected_written.end());
      results.linux_runs[name] = {*c.expected_console, c.expected_exit, expected};
    } else {
      std::vector<std::string> argv = {linux_dir + "/" + c.exe};
      for (const std::string& word : words_of(c.tail)) argv.push_back(word);
      const ProcessResult run =
          run_process(argv, c.keys, c.from_below ? linux_dir + "/SUB" : linux_dir);
      results.linux_runs[name] = {run.out, run.exit_code, files_below(linux_dir, c.exe)};
    }
    results.keys[name] = c.keys;

    // The image in C:\NAME, then the stack probe in C:\P\NAME, its results named NAME.P*. A
    // floppy case has its existing files in FLOPPY, copied onto the floppy before the run, and
    // the floppy's files in AFTER behind it.
    write_file_bytes(c_drive + "/R/" + name + ".KEY", bytes_of(c.keys));
    for (const bool probe : {false, true}) {
      const std::string host_dir = c_drive + (probe ? "/P/" : "/") + name;
      const std::string dir = probe ? "\\P\\" + name : "\\" + name;
      const std::string result = "\\R\\" + name + (probe ? ".P" : ".");
      if (c.floppy) {
        Case on_c = c;
        on_c.existing.clear();
        place(host_dir, on_c, probe ? c.probe_exe : c.dos_exe);
        fs::create_directories(host_dir + "/FLOPPY");
        for (const auto& [file, bytes] : c.existing) {
          write_file_bytes(host_dir + "/FLOPPY/" + file, bytes);
        }
        write_file_bytes(c_drive + "/R/" + name + (probe ? ".PIM" : ".IM"), blank_floppy());
        batch.push_back("IMGMOUNT A " + result + "IM -t floppy >NUL");
        batch.push_back("COPY " + dir + "\\FLOPPY\\*.* A:\\ >NUL");
      } else {
        place(host_dir, c, probe ? c.probe_exe : c.dos_exe);
      }
      batch.push_back("CD " + dir + (c.from_below ? "\\SUB" : ""));
      if (c.loadfix_kb != 0) batch.push_back("LOADFIX -" + std::to_string(c.loadfix_kb) + " >NUL");
      if (!c.dos_version.empty()) batch.push_back("VER SET " + c.dos_version);
      const std::string input = c.dos_input.empty() ? "\\R\\" + name + ".KEY" : c.dos_input;
      batch.push_back((c.wrapper.empty() ? "" : c.wrapper + " ") + (c.from_below ? "..\\" : "") +
                      c.exe + " " + c.tail + " <" + input + " >" + result + "OT");
      for (const std::string& line : exit_code_lines(result + "RC")) batch.push_back(line);
      if (!c.dos_version.empty()) batch.push_back("VER SET " + DOSBOX_DOS_VERSION);
      if (c.loadfix_kb != 0) batch.push_back("LOADFIX -F >NUL");
      if (c.floppy) {
        batch.push_back("MD " + dir + "\\AFTER");
        batch.push_back("COPY A:\\*.* " + dir + "\\AFTER >NUL");
        batch.push_back("IMGMOUNT -u A >NUL");
      }
      if (probe) batch.push_back("COPY \\STACK.TXT " + result + "ST >NUL");
      if (probe) batch.push_back("DEL \\STACK.TXT");
    }
  }

  const ProcessResult box = run_dosbox(dosbox, c_drive, batch, 300);
  if (box.exit_code != 0) {
    results.dosbox_trouble = "DOSBox ended with " + std::to_string(box.exit_code) + ": " + box.err;
  }
  for (const auto& [name, c] : cases) {
    for (const bool probe : {false, true}) {
      Outcome& dos = (probe ? results.probe_runs : results.dos_runs)[name];
      const std::string results_base = c_drive + "/R/" + name + (probe ? ".P" : ".");
      const std::string host_dir = c_drive + (probe ? "/P/" : "/") + name;
      if (fs::exists(results_base + "OT")) {
        const Bytes console = read_file_bytes(results_base + "OT");
        dos.console.assign(console.begin(), console.end());
      }
      dos.exit_code = read_number(results_base + "RC");
      dos.files = files_below(c.floppy ? host_dir + "/AFTER" : host_dir, c.exe);
      dos.deliverable_kept =
          read_file_bytes(host_dir + "/" + c.exe) == (probe ? c.probe_exe : c.dos_exe);
      if (probe) dos.stack_used = read_number(results_base + "ST");
    }
  }
  return results;
}

const Results& results() {
  static const Results all = run_all();
  return all;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const CaseRecipe& recipe : case_recipes()) names.push_back(recipe.name);
  return names;
}

class DosAgainstLinux : public testing::TestWithParam<std::string> {};

// Whether console matches expected, in which {bar} stands for any run of a progress bar's bytes.
bool console_matches(const std::string& expected, const std::string& console) {
  static const std::string bar = "{bar}";
  std::size_t at = 0;
  std::size_t from = 0;
  for (std::size_t found; (found = expected.find(bar, from)) != std::string::npos;) {
    if (console.compare(at, found - from, expected, from, found - from) != 0) return false;
    at += found - from;
    while (at < console.size() && std::strchr("\xB0\xDB\x08", console[at]) != nullptr) ++at;
    from = found + bar.size();
  }
  return console.compare(at, std::string::npos, expected, from, std::string::npos) == 0;
}

// The console as DOS shows it: control codes other than BEL, BS, TAB, LF and CR as ^ and a letter.
std::string with_controls_shown(const std::string& console) {
  std::string shown;
  for (const char c : console) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 && std::strchr("\x07\x08\x09\x0A\x0D", c) == nullptr) {
      shown += '^';
      shown += static_cast<char>(code + 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

TEST_P(DosAgainstLinux, SameConsoleFilesAndExitCode) {
  const Results& all = results();
  if (!all.skip_reason.empty()) GTEST_SKIP() << all.skip_reason;
  ASSERT_EQ(all.dosbox_trouble, "");
  const Case& c = all.cases.at(GetParam());
  const Outcome& linux_run = all.linux_runs.at(GetParam());
  const Outcome& dos_run = all.dos_runs.at(GetParam());
  ASSERT_NE(dos_run.exit_code, -1) << "the case left no exit code in DOSBox";

  if (c.expected_console) {
    EXPECT_TRUE(console_matches(*c.expected_console, dos_run.console))
        << "expected " << testing::PrintToString(*c.expected_console) << "\n     got "
        << testing::PrintToString(dos_run.console);
  } else {
    // The Linux image echoed exactly the answers given; DOSBox shows none of them.
    std::string echoed;
    std::string expected = without_answers(linux_run.console, all.keys.at(GetParam()), echoed);
    EXPECT_EQ(echoed, all.keys.at(GetParam()));
    if (c.controls_shown) expected = with_controls_shown(expected);
    EXPECT_EQ(dos_run.console, expected);
  }
  EXPECT_EQ(dos_run.exit_code, linux_run.exit_code);
  EXPECT_EQ(differences(dos_run.files, "in DOSBox", linux_run.files, "on Linux"), "");
  // No run changes the deliverable, nor a file whose replacement failed.
  EXPECT_TRUE(dos_run.deliverable_kept);
  for (const auto& [name, bytes] : c.existing) {
    if (std::find(c.kept.begin(), c.kept.end(), name) == c.kept.end()) continue;
    const auto found = dos_run.files.find(name);
    ASSERT_NE(found, dos_run.files.end()) << name << " is gone";
    EXPECT_TRUE(found->second == bytes) << name << " was changed";
  }

  // The stack probe's image does all the same.
  const Outcome& probe_run = all.probe_runs.at(GetParam());
  EXPECT_EQ(probe_run.console, dos_run.console);
  EXPECT_EQ(probe_run.exit_code, dos_run.exit_code);
  EXPECT_EQ(differences(probe_run.files, "by the stack probe", dos_run.files, "by the image"), "");
}

// The bytes between two symbols of the DOS image's linker map.
int map_distance(const std::string& map, const std::string& from, const std::string& to) {
  std::ifstream in(map);
  std::map<std::string, long> values;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string vma, lma, size, align, symbol, equals;
    if (fields >> vma >> lma >> size >> align >> symbol >> equals && equals == "=") {
      values[symbol] = std::stol(vma, nullptr, 16);
    }
  }
  if (values.count(from) == 0 || values.count(to) == 0) return -1;
  return static_cast<int>(values[to] - values[from]);
}

// Hardware interrupts run their handlers on the program's stack, and real DOS and resident
// programs push more on it than DOSBox: the deepest use of any case must leave them this much.
constexpr int INTERRUPT_ROOM = 1024;

TEST(DosStack, DeepestUseLeavesRoomForInterruptHandlers) {
  const Results& all = results();
  if (!all.skip_reason.empty()) GTEST_SKIP() << all.skip_reason;
  const std::string map = fs::path(dos_image_path()).replace_extension(".MAP").string();
  const int reserve = map_distance(map, "__stack_bottom", "__stack_top");
  ASSERT_GT(reserve, 0) << map;
  int deepest = 0;
  std::string deepest_case;
  for (const auto& [name, run] : all.probe_runs) {
    EXPECT_GT(run.stack_used, 0) << name << ": the stack probe left no figure";
    if (run.stack_used > deepest) {
      deepest = run.stack_used;
      deepest_case = name;
    }
  }
  std::cout << "deepest stack use " << deepest << " bytes of " << reserve << " (" << deepest_case
            << ")\n";
  EXPECT_LE(deepest + INTERRUPT_ROOM, reserve) << deepest_case;
}

INSTANTIATE_TEST_SUITE_P(Cases, DosAgainstLinux, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

}  // namespace
