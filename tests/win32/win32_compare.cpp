// The Windows image against the Linux image: the same archives run by build/bin/extractor as a
// process and by build/win32/EXTRACT.EXE under Wine, their console bytes (standard output and
// error), files with their dates, and exit codes compared case by case. Where Windows differs by
// nature the case says so and how: its expected outcome is the Linux one with that difference
// made, so that nothing else may differ. All cases share one Wine prefix and server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <span>

#include "inspect/container.h"
#include "packer/binder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/sample_archives.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/wine.h"

namespace fs = std::filesystem;
using namespace sample_archives;

namespace {

std::string windows_image_path() { return SFX_WIN32_IMAGE_PATH; }
#ifdef SFX_WIN32_I686_IMAGE_PATH
std::string i686_image_path() { return SFX_WIN32_I686_IMAGE_PATH; }
#else
std::string i686_image_path() { return ""; }
#endif

// The rows the 32-bit image runs as well: the deliverables, every method, damage, remarks, stored
// paths, questions, a time zone, links, a full disk and refusals.
const char* const I686_ROWS[] = {
    "QAV72EXE",         "QAV72TXT", "QAV72DOC", "QAV72UTL",  "QAV72CON",    "QAV7MRK", "SFXTOOL",
    "METHODS",          "HOSTRECS", "DAMAGED",  "REMARKS",   "PATHS",       "OVERASK", "LINKDIR",
    "TZ Europe/Berlin", "FULLDISK", "DEVICES",  "ROOTCLIMB", "REFUSESPACE", "LONGPATH"};
std::string deliverables_dir() { return test_paths::binary_dir() + "/deliverables"; }

// Where Wine keeps a file's DOS attributes: hidden is 0x2.
constexpr const char* DOS_ATTRIBUTES = "user.DOSATTRIB";

const char* const DELIVERABLES[] = {"QAV72EXE", "QAV72TXT", "QAV72DOC",
                                    "QAV72UTL", "QAV72CON", "QAV7MRK"};

struct Outcome {
  std::string console;  // standard output
  std::string errors;   // standard error
  int exit_code = -1;
  std::map<std::string, Bytes> files;      // below the run's folder, directories as "NAME/"
  std::map<std::string, long long> dates;  // each file's modification time
  // The DOS attributes Wine keeps of a file (its extended attribute user.DOSATTRIB), where it has
  // any.
  std::map<std::string, std::string> attributes;
};

struct Case {
  std::string name;
  Bytes linux_exe;
  Bytes windows_exe;
  std::vector<std::string> words;
  std::string keys;
  std::vector<std::pair<std::string, Bytes>> existing;     // files there before the run
  std::vector<std::string> read_only;                      // of those, the ones made read-only
  std::vector<std::string> hidden;                         // and the ones made hidden
  std::vector<std::pair<std::string, std::string>> links;  // a symbolic link and what it names
  std::vector<std::string> environment;                    // NAME=VALUE for both runs
  std::string below;       // the folder below the run's own that both are started in, if any
  std::string small_disk;  // a folder made a file system of 64 KB for the run, if any
  // A drive letter whose root the Windows run's folder is made for the run (its current
  // directory then the root of a drive), if any.
  char drive_root = 0;
  // What Windows does otherwise, and the Windows outcome made from the Linux one.
  std::string difference;
  std::function<void(Outcome&)> on_windows;
};

// The deliverable's image replaced by the image at image_path (the 64-bit Windows image unless
// said), its archive and self name kept.
Bytes on_windows_image(const Bytes& deliverable,
                       const std::string& image_path = windows_image_path()) {
  const Container container = recognise_container(deliverable);
  const std::span<const std::uint8_t> archive =
      std::span<const std::uint8_t>(deliverable).subspan(container.archive_offset);
  return bind_deliverable(image_of(read_file_bytes(image_path)), archive, container.self_name);
}

Case archive_case(const std::string& name, const Bytes& archive,
                  std::vector<std::string> words = {}, const std::string& keys = "") {
  Case c;
  c.name = name;
  c.linux_exe = bind_archive(read_file_bytes(test_paths::extractor()), archive, "TEST.EXE");
  c.windows_exe = on_windows_image(c.linux_exe);
  c.words = std::move(words);
  c.keys = keys;
  return c;
}

Case overwrite_case(const std::string& name, std::vector<std::string> words,
                    const std::string& keys) {
  Case c = archive_case(name, overwrite_archive(), std::move(words), keys);
  c.existing = {{"KEEP.TXT", bytes_of("old\r\n")}, {"REPLACE.TXT", bytes_of("old\r\n")}};
  return c;
}

// An archive of stored members with these names (bytes of the member name field as they are).
Bytes named_members(const std::vector<std::string>& names) {
  ArchiveBuilder b;
  for (const std::string& name : names) b.stored(name, bytes_of("member " + name + "\r\n"));
  b.end_marker().final_record();
  return b.bytes();
}

// ---- Differences of the platform
// -----------------------------------------------------------------

// The members at these target paths are refused on Windows as DOS refuses a creation it denies:
// "Could not open " and the path in place of their line, no file (an existing one stays), and exit
// code 4 (members not written) in place of success.
std::function<void(Outcome&)> refused(std::vector<std::string> paths,
                                      std::map<std::string, Bytes> kept = {}) {
  return [paths, kept](Outcome& outcome) {
    for (const std::string& path : paths) {
      const std::string line = "Expanding " + path + " ";
      const std::size_t at = outcome.console.find(line);
      if (at != std::string::npos) {
        const std::size_t end = outcome.console.find("\r\n", at);
        outcome.console.replace(at, end + 2 - at, "Could not open " + path + "\r\n");
      }
      std::string file = path;
      for (char& c : file) c = c == '\\' ? '/' : c;
      outcome.files.erase(file);
      outcome.dates.erase(file);
      if (const auto old = kept.find(file); old != kept.end()) outcome.files[file] = old->second;
    }
    if (outcome.exit_code == 0) outcome.exit_code = 4;
  };
}

// Host messages end their lines with CR LF, as Windows programs do.
void host_lines_crlf(Outcome& outcome) {
  std::string errors;
  for (const char c : outcome.errors) {
    if (c == '\n') errors += '\r';
    errors += c;
  }
  outcome.errors = errors;
}

// ---- Cases
// ---------------------------------------------------------------------------------------

// A deliverable made by sfxtool create from a folder of files, once for each host.
Case sfxtool_case() {
  static TempDir scratch;
  const std::string input = scratch / "input";
  fs::create_directories(input + "/sub");
  write_file_bytes(input + "/readme.txt", prose(7000, 20));
  write_file_bytes(input + "/sub/data.bin", runs(9000));
  Case c;
  c.name = "SFXTOOL";
  for (const std::string host : {"linux", "windows"}) {
    const std::string out = scratch / (host + ".exe");
    const ProcessResult made = run_process({test_paths::binary_dir() + "/bin/sfxtool", "create",
                                            "-q", "--force", "--for", host, "--name", "SETUP.EXE",
                                            "--remark", "Made by sfxtool.", out, "-C", input, "."});
    if (made.exit_code != 0) throw std::runtime_error("sfxtool create failed: " + made.err);
    (host == "windows" ? c.windows_exe : c.linux_exe) = read_file_bytes(out);
  }
  c.words = {"/N", "/P", "OUT"};
  return c;
}

Bytes new_york_archive() {
  ArchiveWriter w;
  NewMember spring = member("SPRING.TXT", MethodChoice::stored);
  spring.date = dos_date(1994, 3, 20);
  spring.time = dos_time(12, 0, 0);
  w.add(spring, prose(300, 30));
  w.add(member("SUMMER.TXT", MethodChoice::stored), prose(300, 31));
  return w.finish();
}

std::vector<Case> all_cases() {
  std::vector<Case> all;
  for (const char* name : DELIVERABLES) {
    Case c;
    c.name = name;
    c.linux_exe = read_file_bytes(deliverables_dir() + "/" + name + ".EXE");
    c.windows_exe = read_file_bytes(deliverables_dir() + "/win32/" + name + ".EXE");
    all.push_back(std::move(c));
  }
  all.push_back(sfxtool_case());
  all.push_back(archive_case("METHODS", methods_archive(), {"OUT"}));
  all.push_back(archive_case("HOSTRECS", host_records_archive(), {"/P", "OUT"}));
  all.push_back(archive_case("DAMAGED", damaged_archive()));
  // x is no answer: it is ignored and the question waits for Y.
  all.push_back(archive_case("REMARKS", remarks_archive(), {}, "xY"));
  all.push_back(archive_case("REMARKNO", remarks_archive(), {}, "N"));
  all.push_back(archive_case("REMARKN", remarks_archive(), {"/n"}));
  // The end of input answers the question: no.
  all.push_back(archive_case("REMARKEND", remarks_archive()));
  all.push_back(archive_case("PATHS", paths_archive(), {"/P", "OUT\\"}));
  all.push_back(archive_case("NOPATHS", paths_archive(), {"out/sub"}));
  all.push_back(archive_case("EMPTY", empty_archive()));
  all.push_back(overwrite_case("OVERASK", {}, "NY"));
  all.push_back(overwrite_case("OVERALL", {"/W"}, ""));
  // The deliverable's own file is never replaced by a member of its name.
  all.push_back(archive_case("OWNFILE", named_members({"TEST.EXE", "NEXT.TXT"}), {"/W"}));
  {
    // A damaged member leaves the file it was to replace as it was.
    Case c = archive_case("DAMAGEKEEP", damaged_archive(), {"/W"});
    c.existing = {{"WRONG.CRC", bytes_of("old\r\n")}, {"FLIP11.TXT", bytes_of("old\r\n")}};
    all.push_back(std::move(c));
  }
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    Case c = archive_case(std::string("TZ ") + zone, paths_archive(), {"/P"});
    c.environment = {std::string("TZ=") + zone};
    all.push_back(std::move(c));
  }
  {
    Case c = archive_case("NEWYORK", new_york_archive());
    c.environment = {"TZ=America/New_York"};
    c.difference =
        "Windows keeps New York's summer-time rules from 2007 on only and applies them to 1994: "
        "20 March 1994 counts as summer time there, so the file's time is one hour earlier";
    c.on_windows = [](Outcome& outcome) { outcome.dates["SPRING.TXT"] -= 3600; };
    all.push_back(std::move(c));
  }
  {
    // A link in the target is refused, as is a link in a member's place.
    Case c = archive_case("LINKDIR", paths_archive(), {"/P", "/W", "OUT"});
    c.links = {{"OUT/DOCS", "../ELSEWHERE"}, {"OUT/TOP.TXT", "../OUTSIDE.TXT"}};
    c.existing = {{"ELSEWHERE/KEEP", bytes_of("x")}, {"OUTSIDE.TXT", bytes_of("outside\r\n")}};
    all.push_back(std::move(c));
  }
  {
    // Full paths beyond Windows's 260 characters: a long target in a current directory of nearly
    // that length (Wine starts no program in a longer one).
    Case c = archive_case("LONGPATH", paths_archive(),
                          {"/P", "A-TARGET-DIRECTORY-OF-A-LONG-NAME-TO-PASS-260"});
    for (int i = 0; i < 4; ++i) {
      c.below += "a-directory-of-a-long-name-to-pass-MAX-PATH-" + std::to_string(i) + "/";
    }
    all.push_back(std::move(c));
  }
  all.push_back(archive_case("DRIVE", overwrite_archive(), {"Q:\\OUT"}));
  {
    // A full disk: the member that does not fit leaves nothing, and the run stops after it.
    Case c = archive_case("FULLDISK", methods_archive(), {"DISK"});
    c.small_disk = "DISK";
    all.push_back(std::move(c));
  }
  {
    Case c = archive_case("DEVICES", named_members({"CON", "AUX.TXT", "NUL", "COM1.DAT", "LPT9",
                                                    "CONIN$", "OK.TXT"}));
    c.difference = "device names are refused on Windows: they name a device in every directory";
    c.on_windows = refused({"CON", "AUX.TXT", "NUL", "COM1.DAT", "LPT9", "CONIN$"});
    all.push_back(std::move(c));
  }
  {
    Case c = archive_case("FORBIDDEN", named_members({"A<B", "A>B.TXT", "A|B", "A\"B", "OK.TXT"}));
    c.difference = "characters that Windows forbids in a name are refused there";
    c.on_windows = refused({"A<B", "A>B.TXT", "A|B", "A\"B"});
    all.push_back(std::move(c));
  }
  {
    Case c = archive_case("TRAILING", named_members({"README.", "NOTE ", "OK.TXT"}));
    c.difference = "Windows would drop a dot or space at the end of a name: such names are refused";
    c.on_windows = refused({"README.", "NOTE "});
    all.push_back(std::move(c));
  }
  {
    Case c = archive_case("CASE", overwrite_archive(), {}, "Y");
    c.existing = {{"keep.txt", bytes_of("old\r\n")}};
    c.difference =
        "names on Windows are the same in either case, as on DOS: keep.txt is the member "
        "KEEP.TXT's "
        "file, asked about and replaced under its own name, where Linux makes KEEP.TXT beside it";
    c.on_windows = [](Outcome& outcome) {
      const std::string line = "Expanding KEEP.TXT ";
      outcome.console.insert(outcome.console.find(line),
                             "KEEP.TXT exists.  Overwrite it? [Y/N]:Y\r\n");
      outcome.files["keep.txt"] = outcome.files["KEEP.TXT"];
      outcome.dates["keep.txt"] = outcome.dates["KEEP.TXT"];
      outcome.files.erase("KEEP.TXT");
      outcome.dates.erase("KEEP.TXT");
    };
    all.push_back(std::move(c));
  }
  {
    // A hidden file replaced stays hidden: on Linux as the extended attributes of the file it
    // replaces are kept, on Windows as its attributes are.
    Case c = overwrite_case("HIDDEN", {"/W"}, "");
    c.hidden = {"REPLACE.TXT"};
    all.push_back(std::move(c));
  }
  {
    Case c = overwrite_case("READONLY", {"/W"}, "");
    c.read_only = {"REPLACE.TXT"};
    c.difference =
        "a read-only file is never replaced on Windows, as on DOS (Linux lets the superuser "
        "replace it)";
    c.on_windows = refused({"REPLACE.TXT"}, {{"REPLACE.TXT", bytes_of("old\r\n")}});
    all.push_back(std::move(c));
  }
  for (const auto& [name, word] :
       {std::pair{"REFUSESPACE", "two words"}, std::pair{"REFUSECP437", "\xE6\x97\xA5\xE6\x9C\xAC"},
        std::pair{"REFUSEEMPTY", ""},
        // Quotes and backslashes, through Wine's quoting of the word into the command line and
        // the C runtime's rule back.
        std::pair{"REFUSEQUOTES", "say \"hi\\\" \\\\there\\\\"}}) {
    Case c = archive_case(name, overwrite_archive(), {"/W", word});
    c.difference = "the host's own messages end their lines with CR LF on Windows";
    c.on_windows = host_lines_crlf;
    all.push_back(std::move(c));
  }
  all.push_back(archive_case("LIST", methods_archive(), {"--list"}));
  all.push_back(archive_case("TEST", damaged_archive(), {"--test"}));
  {
    Case c = archive_case("OPTION", overwrite_archive(), {"-w"});
    c.difference =
        "the host's own messages end their lines with CR LF on Windows, and its example "
        "of a directory named -w is .\\-w there";
    c.on_windows = [](Outcome& outcome) {
      host_lines_crlf(outcome);
      const std::size_t at = outcome.errors.find("./-w");
      if (at != std::string::npos) outcome.errors.replace(at, 4, ".\\-w");
    };
    all.push_back(std::move(c));
  }
  {
    // The root of a drive is never a target: a relative word that climbs to it, or a link to it
    // (/ on Linux, the root of drive Z: under Wine), is refused before anything is opened.
    Case climb = archive_case("ROOTCLIMB", overwrite_archive(),
                              {"/W", "../../../../../../../../../../../../../../../../.."});
    Case link = archive_case("ROOTLINK", overwrite_archive(), {"/W", "UP"});
    link.links = {{"UP", "/"}};
    for (Case* c : {&climb, &link}) {
      c->difference = "the host's own messages end their lines with CR LF on Windows";
      c->on_windows = host_lines_crlf;
      all.push_back(std::move(*c));
    }
  }
  {
    // No target word with the current directory the root of a drive.
    Case c = archive_case("ROOTCURRENT", overwrite_archive(), {"/W"});
    c.drive_root = 'r';
    c.difference =
        "only the Windows run's current directory is a root (of drive R:; the Linux run's is no "
        "root): refused there as Linux refuses it in /, nothing extracted";
    c.on_windows = [](Outcome& outcome) {
      outcome = Outcome{};
      outcome.errors =
          "TEST.EXE: refused \".\": it is the root directory, which is never a target; nothing "
          "was extracted\r\n";
      outcome.exit_code = 3;
    };
    all.push_back(std::move(c));
  }
  {
    // A target word longer than a DOS target directory takes.
    Case c = archive_case("LONGWORD", overwrite_archive(), {std::string(80, 'D')});
    c.difference = "the host's own messages end their lines with CR LF on Windows";
    c.on_windows = host_lines_crlf;
    all.push_back(std::move(c));
  }
  return all;
}

// ---- Running
// -------------------------------------------------------------------------------------

// The date of every file there before a run (2020-01-01 12:00 UTC): the same in each run's folder,
// however far apart the runs are placed, so that a file the run leaves alone compares equal.
constexpr std::time_t EXISTING_DATE = 1577880000;

void place(const std::string& dir, const Case& c, const Bytes& exe) {
  fs::create_directories(dir + "/" + c.below);
  for (const auto& [name, bytes] : c.existing) {
    fs::create_directories(fs::path(dir + "/" + name).parent_path());
    write_file_bytes(dir + "/" + name, bytes);
    const timespec dates[2] = {{EXISTING_DATE, 0}, {EXISTING_DATE, 0}};
    ::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), dates, 0);
  }
  for (const std::string& name : c.read_only) ::chmod((dir + "/" + name).c_str(), 0444);
  for (const std::string& name : c.hidden) {
    ::setxattr((dir + "/" + name).c_str(), DOS_ATTRIBUTES, "0x2", 3, 0);
  }
  for (const auto& [link, target] : c.links) {
    fs::create_directories(fs::path(dir + "/" + link).parent_path());
    fs::create_symlink(target, dir + "/" + link);
  }
  write_file_bytes(dir + "/TEST.EXE", exe);
  ::chmod((dir + "/TEST.EXE").c_str(), 0755);
}

// Makes the case's folder a file system of 64 KB; false when this machine lets no test mount one.
bool mount_small_disk(const std::string& dir, const Case& c) {
  if (c.small_disk.empty()) return true;
  const std::string disk = dir + "/" + c.small_disk;
  fs::create_directories(disk);
  return ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
}

void unmount_small_disk(const std::string& dir, const Case& c) {
  if (!c.small_disk.empty()) ::umount2((dir + "/" + c.small_disk).c_str(), MNT_DETACH);
}

void read_files(const std::string& dir, Outcome& outcome) {
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    if (name == "TEST.EXE") continue;
    if (it->is_symlink()) {
      outcome.files[name + "@"] = bytes_of(fs::read_symlink(it->path()).string());
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      outcome.files[name + "/"] = {};
    } else {
      outcome.files[name] = read_file_bytes(it->path());
      struct stat st;
      if (::stat(it->path().c_str(), &st) == 0) outcome.dates[name] = st.st_mtime;
      char value[64];
      const ssize_t n = ::getxattr(it->path().c_str(), DOS_ATTRIBUTES, value, sizeof value);
      if (n > 0) outcome.attributes[name] = std::string(value, static_cast<std::size_t>(n));
    }
  }
}

Outcome outcome_of(const ProcessResult& run, const std::string& dir) {
  Outcome outcome;
  outcome.console = run.out;
  outcome.errors = run.err;
  outcome.exit_code = run.exit_code;
  read_files(dir, outcome);
  return outcome;
}

struct Results {
  std::string skip_reason;
  std::map<std::string, Case> cases;
  std::map<std::string, Outcome> linux_runs;
  std::map<std::string, Outcome> windows_runs;
  std::map<std::string, Outcome> i686_runs;       // the 32-bit image's, where it ran
  std::map<std::string, std::string> cannot_run;  // cases this machine cannot set up, and why
};

const Wine& wine() { return shared_wine(); }

// Why the 32-bit image does not run here, or "".
std::string i686_skip_reason() {
  if (i686_image_path().empty()) return "the 32-bit Windows image is not built here";
  if (!wine().runs_32_bit()) {
    return "Wine's 32-bit part (Debian's wine32:i386) is not installed: the 32-bit image is not "
           "run";
  }
  return "";
}

bool runs_on_i686(const std::string& name) {
  for (const char* row : I686_ROWS) {
    if (name == row) return true;
  }
  return false;
}

// The case's Windows deliverable run under Wine in a folder of its own below dir.
Outcome windows_outcome(const Case& c, const Bytes& exe, const std::string& dir) {
  place(dir, c, exe);
  if (!mount_small_disk(dir, c)) return {};
  if (c.drive_root != 0) wine().map_drive(c.drive_root, dir);
  Outcome outcome = outcome_of(
      wine().run(dir + "/TEST.EXE", c.words, c.keys, dir + "/" + c.below, c.environment), dir);
  if (c.drive_root != 0) wine().map_drive(c.drive_root, "");
  unmount_small_disk(dir, c);
  return outcome;
}

const Results& results() {
  static const Results all = [] {
    Results r;
    const Wine& wine = ::wine();
    if (!wine.available()) {
      r.skip_reason = wine.reason();
      return r;
    }
    static TempDir root;
    const bool i686 = i686_skip_reason().empty();
    for (Case& c : all_cases()) {
      std::string folder = c.name;
      for (char& ch : folder) ch = ch == ' ' || ch == '/' ? '_' : ch;
      const std::string linux_dir = root / ("linux/" + folder);
      place(linux_dir, c, c.linux_exe);
      if (!mount_small_disk(linux_dir, c)) {
        r.cannot_run[c.name] = "cannot mount a tmpfs here";
        r.cases.emplace(c.name, std::move(c));
        continue;
      }
      std::vector<std::string> argv = {"/usr/bin/env"};
      argv.insert(argv.end(), c.environment.begin(), c.environment.end());
      argv.push_back(linux_dir + "/TEST.EXE");
      argv.insert(argv.end(), c.words.begin(), c.words.end());
      r.linux_runs[c.name] =
          outcome_of(run_process(argv, c.keys, linux_dir + "/" + c.below), linux_dir);
      unmount_small_disk(linux_dir, c);
      r.windows_runs[c.name] = windows_outcome(c, c.windows_exe, root / ("windows/" + folder));
      if (i686 && runs_on_i686(c.name)) {
        r.i686_runs[c.name] = windows_outcome(c, on_windows_image(c.windows_exe, i686_image_path()),
                                              root / ("i686/" + folder));
      }
      r.cases.emplace(c.name, std::move(c));
    }
    return r;
  }();
  return all;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const Case& c : all_cases()) names.push_back(c.name);
  return names;
}

std::string differences(const Outcome& windows, const Outcome& expected) {
  std::string report;
  for (const auto& [name, bytes] : expected.files) {
    const auto found = windows.files.find(name);
    if (found == windows.files.end()) {
      report += name + ": only expected\n";
    } else if (found->second != bytes) {
      report += name + ": other bytes\n";
    }
  }
  for (const auto& [name, bytes] : windows.files) {
    if (expected.files.count(name) == 0) report += name + ": only on Windows\n";
  }
  if (windows.attributes != expected.attributes) report += "other DOS attributes\n";
  for (const auto& [name, date] : expected.dates) {
    const auto found = windows.dates.find(name);
    if (found != windows.dates.end() && found->second != date) {
      report += name + ": dated " + std::to_string(found->second - date) + " s from expected\n";
    }
  }
  return report;
}

// The Windows run of the case against the Linux one with the case's difference made.
void expect_as_linux(const Results& all, const std::string& name, const Outcome& windows) {
  const Case& c = all.cases.at(name);
  Outcome expected = all.linux_runs.at(name);
  if (c.on_windows) c.on_windows(expected);
  SCOPED_TRACE(c.difference.empty() ? "no difference" : "difference: " + c.difference);
  EXPECT_EQ(windows.console, expected.console);
  EXPECT_EQ(windows.errors, expected.errors);
  EXPECT_EQ(windows.exit_code, expected.exit_code);
  EXPECT_EQ(differences(windows, expected), "");
}

class WindowsAgainstLinux : public testing::TestWithParam<std::string> {};

TEST_P(WindowsAgainstLinux, SameConsoleFilesDatesAndExitCode) {
  const Results& all = results();
  if (!all.skip_reason.empty()) GTEST_SKIP() << all.skip_reason;
  if (all.cannot_run.count(GetParam()) != 0) GTEST_SKIP() << all.cannot_run.at(GetParam());
  expect_as_linux(all, GetParam(), all.windows_runs.at(GetParam()));
}

// The 32-bit image gives what the 64-bit one gives.
class I686AgainstLinux : public testing::TestWithParam<std::string> {};

TEST_P(I686AgainstLinux, SameConsoleFilesDatesAndExitCode) {
  const Results& all = results();
  if (!all.skip_reason.empty()) GTEST_SKIP() << all.skip_reason;
  if (const std::string why = i686_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  if (all.cannot_run.count(GetParam()) != 0) GTEST_SKIP() << all.cannot_run.at(GetParam());
  expect_as_linux(all, GetParam(), all.i686_runs.at(GetParam()));
}

// The usage text is the Windows program's own; its synopsis is the Linux one's.
TEST(WindowsHost, UsageOnHelp) {
  if (!wine().available()) GTEST_SKIP() << wine().reason();
  const TempDir dir;
  write_file_bytes(dir / "TEST.EXE",
                   on_windows_image(bind_archive(read_file_bytes(test_paths::extractor()),
                                                 overwrite_archive(), "TEST.EXE")));
  for (const char* word : {"--help", "/?"}) {
    const ProcessResult run = wine().run(dir / "TEST.EXE", {word}, "", dir.path());
    EXPECT_EQ(run.exit_code, 0) << word;
    EXPECT_EQ(run.out.rfind("Usage: TEST.EXE [/W] [/P] [/N] [TARGET]\r\n"
                            "       TEST.EXE --list | --test | --help | --version\r\n",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("a Windows program"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(fs::exists(dir / "KEEP.TXT"));
}

std::string test_name(const testing::TestParamInfo<std::string>& param) {
  std::string name = param.param;
  for (char& c : name) c = c == ' ' || c == '/' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsAgainstLinux, testing::ValuesIn(case_names()), test_name);
INSTANTIATE_TEST_SUITE_P(Cases, I686AgainstLinux,
                         testing::ValuesIn(std::vector<std::string>(std::begin(I686_ROWS),
                                                                    std::end(I686_ROWS))),
                         test_name);

}  // namespace
