// Output files: the checks on what stands at the path, the temporary file, the rename.
#include "tools/sfxtool/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/staged_files.h"
#include "host/tools/file_access.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/temporary_files.h"

namespace {

// What stands at path: nothing (false), or a regular file (true); anything else is refused.
bool regular_or_absent(const std::string& path, struct stat& st) {
  // The entry itself is looked at, not what it leads to: a link has a kind of its own below and is
  // refused, even when a regular file lies behind it.
  if (host::status_of_link(path, st) != 0) {
    // Only ENOENT means the path is free. Any other error, such as a directory that may not be
    // searched, leaves unknown what stands there, so it throws.
    if (errno == ENOENT) return false;
    throw ToolError(EXIT_OUTPUT, "cannot write " + host_shown(path) + ": " + std::strerror(errno));
  }
  const host::FileKind kind = host::kind_of(st);
  if (kind == host::FileKind::regular) return true;
  const char* what = kind == host::FileKind::directory ? "a directory"
                     : kind == host::FileKind::link    ? "a symbolic link"
                     : kind == host::FileKind::fifo    ? "a FIFO"
                     : kind == host::FileKind::device  ? "a device"
                                                       : "not a regular file";
  throw ToolError(EXIT_OUTPUT, "will not write " + host_shown(path) + ": it is " + what +
                                   " (only a regular file is replaced)");
}

}  // namespace

void OutputFile::check(const std::string& path, Existing existing) {
  if (path == "-") {
    if (existing == Existing::must) throw ToolError(EXIT_USAGE, "- cannot be rewritten in place");
    if (is_terminal(STDOUT_FILENO)) {
      throw ToolError(EXIT_OUTPUT,
                      "will not write an archive to a terminal (redirect standard output)");
    }
    return;
  }
  struct stat st;
  const bool exists = regular_or_absent(path, st);
  if (exists && existing == Existing::refuse) {
    throw ToolError(EXIT_OUTPUT, host_shown(path) + " exists (give --force to replace it)");
  }
  // The missing file is an archive to be rewritten, so it counts as an input here and gets the
  // exit code for one.
  if (!exists && existing == Existing::must) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path) + ": No such file or directory");
  }
}

bool OutputFile::same_file(const std::string& a, const std::string& b) {
  // "-" is a stream and equals only itself; it must not reach stat, which would look for a file of
  // that name.
  if (a == "-" || b == "-") return a == b;
  struct stat sa;
  struct stat sb;
  // stat follows links, so a link and its target, or two hard links, count as one file. When
  // either path is missing, the spelling decides below.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return host::file_id(sa, a) == host::file_id(sb, b);
  }
  std::error_code error;
  // Resolves the part that exists and tidies the rest: with "dir" and "dir/sub" there, "dir/new"
  // and "dir/sub/../new" agree.
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

OutputFile::OutputFile(const std::string& path, Existing existing, mode_t mode) : path_(path) {
  check(path, existing);
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  {
    const temporary_files::Held held;
    fd_ = staged::create_at_path(path.c_str(), mode);
    // An archive rewritten in place keeps its owner and mode; any other output is made anew.
    if (fd_ >= 0 && existing != Existing::must) staged::replace_as_new(fd_);
  }
  // Throwing here skips the destructor, which is harmless: no descriptor was obtained.
  if (fd_ < 0) fail(errno);
}

OutputFile::~OutputFile() {
  // Nothing to discard for -1 (commit has taken the file) or for standard output.
  if (fd_ <= STDOUT_FILENO) return;
  const temporary_files::Held held;
  staged::discard(fd_);
}

void OutputFile::fail(int error) {
  throw ToolError(EXIT_OUTPUT,
                  "cannot write " +
                      (path_ == "-" ? std::string("standard output") : host_shown(path_)) + ": " +
                      std::strerror(error));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (const int error = write_fully(fd_, bytes); error != 0) fail(error);
  written_ += bytes.size();
}

void OutputFile::commit() {
  if (fd_ == STDOUT_FILENO) return;
  // Synced before it takes its place, so that the path never names content still unwritten. A
  // failure leaves fd_ set, and the destructor discards the file.
  if (const int error = host::flush_to_disk(fd_); error != 0) fail(error);
  // Whatever was put at the path since the first check, a device or FIFO is never replaced.
  struct stat st;
  // Called only for its throw. The answer is dropped, since a file newly made at a free path shows
  // as EEXIST below.
  regular_or_absent(path_, st);
  hold_for_test();
  const temporary_files::Held held;
  // fd_ is given up before the commit, so that the destructor does not discard the same descriptor
  // again when an error is thrown below.
  const int fd = fd_;
  fd_ = -1;
  // A failure leaves no temporary file.
  const int error = staged::commit(fd);
  if (error == EEXIST) {
    throw ToolError(EXIT_OUTPUT, host_shown(path_) +
                                     " was made by another program while it was written; kept, "
                                     "not replaced");
  }
  if (error != 0) fail(error);
}
