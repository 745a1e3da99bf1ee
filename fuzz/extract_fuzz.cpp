// Fuzz target: the whole extraction run, in this process, on an arbitrary archive. The own file is
// the archive (bound at offset 0), the services are the host's with a captured console, a fixed
// key script and a disk of bounded size; the target directory lies two levels down in a fresh fuzz
// root. After each run nothing may exist in the root outside the target directory, the own file
// must be unchanged, and the run must have ended with an exit code of the system and a whole line.
//
// Input: one byte of switches (bit 0 /P, bit 1 /W, bit 2 /N, bits 3-4 the memory size), then the
// archive.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/binding.h"
#include "tests/support/test_dos.h"

namespace {

namespace fs = std::filesystem;

// The disk takes this much in one run, then writes go short: a member cannot make a run slow by
// its size alone.
constexpr std::uint64_t DISK_CAPACITY = 4u << 20;
// Answers to the questions: a key that is no answer, then yes; behind them the end of input, which
// answers no.
constexpr char KEY_SCRIPT[] = "xYyY";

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t switches = data[0];
  const std::vector<std::uint8_t> archive(data + 1, data + size);
  {
    FILE* f = std::fopen(root->own.c_str(), "wb");
    if (f == nullptr) fail("cannot write the own file");
    if (!archive.empty()) std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }

  std::vector<std::string> args;
  if (switches & 1) args.push_back("/P");
  if (switches & 2) args.push_back("/W");
  if (switches & 4) args.push_back("/N");
  args.push_back(root->target_word);
  set_binding(0, "OWN.EXE");
  int exit_code;
  std::string console;
  {
    TestDos dos(args, root->own.string());
    dos.keys = KEY_SCRIPT;
    dos.write_capacity = DISK_CAPACITY;
    if (const std::uint32_t memory = MEMORY_SIZES[(switches >> 3) & 3]) {
      dos.set_conventional_memory(memory);
    }
    exit_code = dos.run();
    console = std::move(dos.console);
  }

  if (exit_code != 0 && exit_code != 1 && exit_code != 2 && exit_code != 7) {
    fail("exit code " + std::to_string(exit_code));
  }
  if (!console.empty() && !console.ends_with("\r\n")) fail("the console ends inside a line");
  check_root();
  if (read_all(root->own) != archive) fail("the own file was changed");
  empty_target();
  return 0;
}
