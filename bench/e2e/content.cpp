// Gathers the benchmark's content from the files of this machine. The walk is in name order and
// skips what it cannot read, so the same machine gives the same content on every run.
#include "bench/e2e/content.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Regular files (symbolic links not followed) below the roots, in name order.
std::vector<fs::path> regular_files(const std::vector<std::string>& roots) {
  std::vector<fs::path> found;
  for (const std::string& root : roots) {
    std::error_code ec;
    std::vector<fs::path> here;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A root that is missing or unreadable sets ec and contributes nothing. An error during the
    // walk ends that root only, and the files found so far are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code status_ec;
      // is_regular_file follows links, so the separate is_symlink test is what keeps out a link to
      // a regular file.
      if (it->is_regular_file(status_ec) && !it->is_symlink(status_ec)) here.push_back(it->path());
    }
    // Directory iteration has no defined order, so the sort makes runs repeatable. It covers one
    // root at a time: files of an earlier root stay ahead of those of a later one.
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.end());
  }
  return found;
}

// Replaces whatever bytes held, so callers can reuse one string for many files.
bool read_whole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool is_text(const std::string& bytes) {
  if (bytes.empty() || bytes.find('\0') != std::string::npos) return false;
  // Compressed files (gzip, xz, bzip2, zstd) are not text, whatever bytes they hold.
  static const char* const magics[] = {"\x1f\x8b",
                                       "\xfd"
                                       "7zXZ",
                                       "BZh", "\x28\xb5\x2f\xfd"};
  for (const char* magic : magics) {
    // compare clamps to the string's end, so a file shorter than the magic simply compares
    // unequal.
    if (bytes.compare(0, std::char_traits<char>::length(magic), magic) == 0) return false;
  }
  return true;
}

// The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
// escape.
bool is_elf(const std::string& bytes) {
  return bytes.compare(0, 4,
                       "\x7f"
                       "ELF") == 0;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Deletes everything already in the directory, so it must be one that holds only generated
// content.
void fresh_directory(const std::string& directory) {
  fs::remove_all(directory);
  fs::create_directories(directory);
}

// One file of the files under roots that pass the test, joined up to limit bytes.
ContentSet join_files(const std::string& label, const std::string& directory,
                      const std::string& name, const std::vector<std::string>& roots,
                      bool (*wanted)(const std::string&), std::uint64_t limit) {
  std::string joined;
  std::string bytes;
  for (const fs::path& path : regular_files(roots)) {
    if (joined.size() >= limit) break;
    if (!read_whole(path, bytes) || !wanted(bytes)) continue;
    // The break above keeps joined.size() below limit, so the subtraction cannot wrap. The last
    // file may be cut: with a limit of 100 and 90 bytes joined, a 25-byte file gives its first 10.
    joined.append(bytes, 0, static_cast<std::size_t>(limit - joined.size()));
  }
  if (joined.empty()) throw std::runtime_error("no " + label + " files found on this machine");
  // The old directory is cleared only once there is something to write; finding no content throws
  // first and leaves it alone.
  fresh_directory(directory);
  write_file(fs::path(directory) / name, joined);
  return {label, directory, {{name, joined.size()}}};
}

}  // namespace

std::uint64_t ContentSet::total_size() const {
  std::uint64_t total = 0;
  for (const ContentFile& f : files) total += f.size;
  return total;
}

ContentSet gather_text(const std::string& directory, std::uint64_t limit) {
  return join_files("text", directory, "TEXT.TXT", {"/usr/include", "/usr/share"}, is_text, limit);
}

ContentSet gather_binary(const std::string& directory, std::uint64_t limit) {
  return join_files("binary", directory, "BINARY.BIN",
                    {"/usr/bin", "/usr/sbin", "/usr/lib", "/usr/libexec"}, is_elf, limit);
}

ContentSet gather_small_files(const std::string& directory, std::size_t count) {
  constexpr std::uintmax_t SMALL_LIMIT = 32768;
  ContentSet set{"small files", directory, {}};
  fresh_directory(directory);
  std::string bytes;
  for (const fs::path& path : regular_files({"/usr/include", "/usr/share"})) {
    if (set.files.size() >= count) break;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The size test comes before the read, so large files are never loaded.
    if (ec || size == 0 || size > SMALL_LIMIT || !read_whole(path, bytes)) continue;
    char name[16];
    // Numbering by files kept, not files seen, leaves no gaps: 5,000 files end at F4999.DAT.
    std::snprintf(name, sizeof name, "F%04zu.DAT", set.files.size());
    write_file(fs::path(directory) / name, bytes);
    set.files.push_back({name, bytes.size()});
  }
  // Too few files is only a warning, and the set goes on with what was found.
  if (set.files.size() < count) {
    std::fprintf(stderr, "extract_bench: only %zu small files found\n", set.files.size());
  }
  return set;
}
