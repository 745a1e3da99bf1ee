// Fuzz target: the whole extraction run, in this process, on an arbitrary archive. The own file is
// the archive (bound at offset 0), the services are the host's with a captured console, a fixed
// key script, a disk of bounded size and, when the input asks for one, a DOS call that fails; the
// target directory lies two levels down in a fresh fuzz root. After each run:
//   - the run ended with an exit code of the system and a whole line, 4 (members not written)
//     exactly when the console tells of a member not written;
//   - nothing exists in the root outside the target directory, and the own file is unchanged;
//   - a member whose last line said "Finished. " left its file; a member that failed left its
//     target exactly as it was before the member (absent, or the earlier file byte for byte), and
//     no temporary file of any member remains.
//
// Input: one byte of switches (bit 0 /P, bit 1 /W, bit 2 /N, bits 3-4 the memory size, bit 5 a
// fault, bit 6 the same run again with a host record put in before the final record of a sound
// archive, which must give the same console and exit code), with bit 5 two bytes of fault (the kind
// of call and the error code; a byte that selects the calls of that kind that fail by what they
// touch: their file, its opening and the position), then the archive.
//
// The target works in a directory of its fuzz root: name inputs and corpora by absolute paths.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "host/text/cp437.h"
#include "inspect/archive_reader.h"
#include "tests/support/in_process_run.h"
#include "tests/support/test_dos.h"

namespace {

namespace fs = std::filesystem;

// The disk takes this much in one run, then writes go short: a member cannot make a run slow by
// its size alone.
constexpr std::uint64_t DISK_CAPACITY = 4u << 20;
// Answers to the questions: a key that is no answer, then yes; behind them the end of input, which
// answers no.
constexpr char KEY_SCRIPT[] = "xYyY";

// The error codes a failing call returns: denied, general failure, read and write fault, not
// found, path not found, invalid handle, invalid drive.
constexpr std::uint16_t FAULT_CODES[8] = {5, 31, 30, 29, 2, 3, 6, 15};

// Conventional memory from the PSP on, in paragraphs: the default, the least that runs (two
// 1,024-byte buffers), a middle size, and too little for the output buffer.
constexpr std::uint32_t MEMORY_SIZES[4] = {0, 0x400 + 2514 + 878, 0x400 + 2514 + 3000,
                                           0x400 + 2514 + 800};

struct Root {
  fs::path root;    // the fuzz root
  fs::path own;     // root/OWN.EXE: the archive
  fs::path target;  // root/A/B/T: the target directory
  fs::path cwd;     // root/A/B/C: the working directory, where relative paths would land
  std::string target_word;
};

Root* root = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "extraction run: %s\n", what.c_str());
  std::abort();
}

void remove_root() {
  if (root != nullptr) {
    std::error_code ignored;
    fs::remove_all(root->root, ignored);
  }
}

// The fuzz root lies in SFX_FUZZ_WORK when that is set (the fuzz runner removes it afterwards,
// also after a crash), else in memory where the machine has a file system there.
void make_root() {
  const char* base = std::getenv("SFX_FUZZ_WORK");
  if (base == nullptr) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::error_code ignored;
  fs::create_directories(base, ignored);
  std::string name = std::string(base) + "/sfx-fuzz-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) fail("cannot make the fuzz root");
  root = new Root;
  root->root = name;
  root->own = root->root / "OWN.EXE";
  root->target = root->root / "A" / "B" / "T";
  root->cwd = root->root / "A" / "B" / "C";
  fs::create_directories(root->target);
  fs::create_directories(root->cwd);
  fs::current_path(root->cwd);
  // The target as the command line names it: a DOS path (a leading slash would begin a switch).
  root->target_word = root->target.string();
  for (char& c : root->target_word) c = c == '/' ? '\\' : c;
  std::atexit(remove_root);
}

// Everything in the root must be one of the fixed entries or lie inside the target directory.
void check_root() {
  const fs::path fixed[] = {root->own, root->root / "A", root->root / "A" / "B", root->target,
                            root->cwd};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root->root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) fail("cannot walk the fuzz root: " + error.message());
    const fs::path& p = it->path();
    bool known = false;
    for (const fs::path& f : fixed) known = known || p == f;
    const std::string s = p.string();
    const std::string inside = root->target.string() + "/";
    if (!known && s.compare(0, inside.size(), inside) != 0)
      fail("created outside the target: " + s);
  }
}

void empty_target() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root->target, error)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(entry.path(), error);
  }
  if (!fs::is_empty(root->target)) fail("cannot empty the target directory");
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::uint8_t block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) != 0)
    bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return bytes;
}

// What a path held before a member was written to it.
struct Before {
  bool existed = false;
  std::vector<std::uint8_t> bytes;
};

// The host services of a run, which also note the files created and what their targets held.
class FuzzDos : public TestDos {
 public:
  using TestDos::TestDos;
  std::uint16_t create_file(const char* path, std::uint16_t attribute,
                            dos::Handle& handle) override {
    Before before;
    before.existed = exists(path);
    if (before.existed) before.bytes = read_all(host_path(path));
    const std::uint16_t e = TestDos::create_file(path, attribute, handle);
    if (e == 0) {
      created.push_back(path);
      previous.push_back(std::move(before));
    }
    return e;
  }
  // The host file a DOS path names: '\\' separates, code page 437 bytes become UTF-8.
  static std::string host_path(const std::string& path) {
    std::string host;
    for (const char c : path) {
      char utf8[4];
      const std::size_t n =
          c == '\\' ? (utf8[0] = '/', 1)
                    : cp437::put_utf8(cp437::to_unicode(static_cast<std::uint8_t>(c), false), utf8);
      host.append(utf8, n);
    }
    return host;
  }
  // The file a DOS path names: its components without empty and "." ones.
  static std::string key_of(const std::string& path) {
    std::string key;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
      const std::string part = path.substr(start, i - start);
      if (!part.empty() && part != ".") key += "/" + part;
      start = i + 1;
    }
    return key;
  }
  bool exists(const std::string& path) {
    std::uint8_t dta[dos::DTA_SIZE];
    std::uint8_t* saved = get_dta();
    set_dta(dta);
    const bool found = HostDos::find_first(path.c_str(), 7) == 0;
    set_dta(saved);
    return found;
  }

  std::vector<std::string> created;  // DOS paths, in the order of creation
  std::vector<Before> previous;      // what each of them held before
};

// The member lines of the console: the path after "Expanding ", the empty bar, and whether the
// line ended with "Finished. ". Each must belong to the creation of the same number, with the same
// path; a remark that mimics whole member lines (it needs the bar's bytes) makes the comparison
// pointless.
void check_member_files(FuzzDos& dos, const std::string& console, bool archive_has_bar) {
  const std::string expanding = "Expanding ";
  const std::string bar = " " + std::string(10, '\xB0') + std::string(10, '\x08');
  std::vector<std::pair<std::string, bool>> lines;
  for (std::size_t at = console.find(expanding); at != std::string::npos;) {
    const std::size_t path_at = at + expanding.size();
    const std::size_t bar_at = console.find(bar, path_at);
    const std::size_t end = console.find("\r\n", path_at);
    // Without the bar on the same line the words are a remark's.
    if (bar_at == std::string::npos || end == std::string::npos || end < bar_at) {
      at = console.find(expanding, at + 1);
      continue;
    }
    lines.emplace_back(console.substr(path_at, bar_at - path_at),
                       console.compare(end - 10, 10, "Finished. ") == 0);
    at = console.find(expanding, end);  // the path itself may hold the words
  }
  if (lines.size() != dos.created.size()) {
    if (archive_has_bar) return;
    fail("member lines and files created differ in number");
  }
  std::map<std::string, std::size_t> last;  // key -> the member line that wrote it last
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].first != dos.created[k]) {
      if (archive_has_bar) return;
      fail("member line " + std::to_string(k) + " names another file than was created");
    }
    last[FuzzDos::key_of(lines[k].first)] = k;
  }
  for (const auto& [key, k] : last) {
    const std::string& path = lines[k].first;
    const bool exists = dos.exists(path);
    if (lines[k].second) {
      if (!exists) fail("a finished member has no file: " + path);
      continue;
    }
    const Before& before = dos.previous[k];
    if (exists != before.existed) {
      fail(std::string("a failed member ") + (exists ? "left its file: " : "removed the file: ") +
           key);
    }
    if (exists && read_all(FuzzDos::host_path(path)) != before.bytes) {
      fail("a failed member changed the file it was to replace: " + key);
    }
  }
}

// No temporary file of a member is left anywhere below the target directory: every entry there
// is a member's file or a directory the run made, so none is named as the temporary ones are
// ('.', the name, '.', eight hexadecimal digits).
void check_no_temporary_files() {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root->target, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.size() > 10 && name[0] == '.' && name[name.size() - 9] == '.' &&
        name.find_first_not_of("0123456789abcdef", name.size() - 8) == std::string::npos) {
      fail("a temporary file was left: " + it->path().string());
    }
  }
}

// The console and exit code of the last run.
std::string last_console;
int last_exit = 0;

// The archive with sfxtool's host record for its first member put in before the final record, when
// the archive is sound and ends with that record; else nothing. The extractor skips the type.
std::vector<std::uint8_t> with_host_record(const std::vector<std::uint8_t>& archive) {
  ArchiveContents contents;
  try {
    contents = read_archive(std::span<const std::uint8_t>(archive));
  } catch (const std::exception&) {
    return {};
  }
  if (contents.damaged || contents.members.empty() || contents.records_end + 2 != archive.size() ||
      archive[contents.records_end] != 0xFE || archive[contents.records_end + 1] != 0) {
    return {};
  }
  const std::string data = host_record_data({"some/host path.txt", 0755});
  ExtRecordHeader record{};
  record.marker = RECORD_MARKER;
  record.type = RECORD_HOST;
  record.entry = 1;
  record.length = static_cast<std::uint32_t>(data.size());
  std::vector<std::uint8_t> with(archive.begin(), archive.begin() + contents.records_end);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  with.insert(with.end(), bytes, bytes + sizeof record);
  with.insert(with.end(), data.begin(), data.end());
  with.insert(with.end(), archive.end() - 2, archive.end());
  return with;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t switches = data[0];
  const bool faulty = (switches & 0x20) != 0;
  if (faulty && size < 3) return 0;
  const std::uint8_t* archive_start = data + (faulty ? 3 : 1);
  const std::vector<std::uint8_t> archive(archive_start, data + size);
  {
    FILE* f = std::fopen(root->own.c_str(), "wb");
    if (f == nullptr) fail("cannot write the own file");
    if (!archive.empty()) std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }
  const std::uint8_t bar_cells[10] = {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0};
  const bool archive_has_bar =
      std::search(archive.begin(), archive.end(), bar_cells, bar_cells + 10) != archive.end();

  std::vector<std::string> args;
  if (switches & 1) args.push_back("/P");
  if (switches & 2) args.push_back("/W");
  if (switches & 4) args.push_back("/N");
  args.push_back(root->target_word);
  const BoundArchive bound(0, "OWN.EXE");
  {
    FuzzDos dos(args, root->own.string());
    dos.keys = KEY_SCRIPT;
    dos.write_capacity = DISK_CAPACITY;
    if (const std::uint32_t memory = MEMORY_SIZES[(switches >> 3) & 3]) {
      dos.set_conventional_memory(memory);
    }
    if (faulty) {
      const auto kind = static_cast<TestDos::Call>(data[1] % TestDos::CALL_KINDS);
      const std::uint16_t code = FAULT_CODES[(data[1] >> 4) & 7];
      const std::uint8_t selector = data[2];
      dos.fault = [=](const TestDos::Access& access) -> std::uint16_t {
        if (access.call != kind) return 0;
        // Paths below the fuzz root count without it, which differs from process to process.
        std::string file = access.path;
        if (file == root->own.string()) {
          file = "OWN";
        } else if (file.starts_with(root->target_word)) {
          file = file.substr(root->target_word.size());
        }
        std::uint32_t h = 2166136261u;
        for (const char c : file) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
        h ^= access.opening * 0x9E3779B9u ^ access.position * 0x85EBCA6Bu ^ access.repeat;
        return ((h ^ (h >> 16) ^ (h >> 8)) & 0xFF) == selector ? code : 0;
      };
    }
    const int exit_code = dos.run();
    dos.fault = nullptr;
    last_console = dos.console;
    last_exit = exit_code;

    if (exit_code != 0 && exit_code != 1 && exit_code != 2 && exit_code != 4 && exit_code != 7) {
      fail("exit code " + std::to_string(exit_code));
    }
    // Exit code 4 exactly when a member was not written and nothing worse happened: a file that
    // could not be opened or created, a method not handled, a damaged header, a question that the
    // end of the key script answered.
    const auto shows = [&](const char* text) {
      return dos.console.find(text) != std::string::npos;
    };
    const bool not_written =
        shows("Could not open ") || shows(" not supported.") || shows("[Y/N]:\r\n");
    if (exit_code == 0 && not_written) fail("a member was not written, and the exit code is 0");
    if (exit_code == 4 && !not_written && !shows("Warning!  Encountered bad archive header!")) {
      fail("exit code 4, and every member was written");
    }
    if (!dos.console.empty() && !dos.console.ends_with("\r\n")) {
      fail("the console ends inside a line");
    }
    check_member_files(dos, dos.console, archive_has_bar);
    check_no_temporary_files();
  }
  check_root();
  if (read_all(root->own) != archive) fail("the own file was changed");
  empty_target();
  if ((switches & 0x40) != 0 && !faulty) {
    const std::string console = last_console;
    const int exit_code = last_exit;
    std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(switches & ~0x40)};
    const std::vector<std::uint8_t> with = with_host_record(archive);
    if (!with.empty()) {
      input.insert(input.end(), with.begin(), with.end());
      LLVMFuzzerTestOneInput(input.data(), input.size());
      if (last_console != console || last_exit != exit_code) fail("a host record changed the run");
    }
  }
  return 0;
}
