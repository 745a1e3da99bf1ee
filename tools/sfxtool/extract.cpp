// sfxtool extract: writes the members into a directory with the extractor's safety rules. Member
// names and stored paths come from the archive and may be hostile, so nothing is written outside
// the directory: unsafe names and paths are refused, directories are entered without following
// symbolic links, and each file is written under a temporary name and renamed into place once its
// CRC has proved it good (a failed member leaves no file, a link in its place is replaced, never
// followed).
#include "driver/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "inspect/member_reader.h"
#include "packer/dos_names.h"
#include "packer/dos_time.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"

namespace {

enum class Existing { ask, replace_all, keep_all, keep_and_fail };

// A directory descriptor, closed when it goes.
class Directory {
 public:
  explicit Directory(int fd = -1) : fd_(fd) {}
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Directory& operator=(Directory&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The stored path's directories, as host names: '\' and '/' separate, empty parts and "." are
// nothing.
std::vector<std::string> path_components(const std::string& stored_path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : stored_path + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty() && part != ".") parts.push_back(dos_names::cp437_to_utf8(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  return parts;
}

// Enters (making where missing) each directory below root, never through a symbolic link.
Directory enter_directories(int root, const std::vector<std::string>& parts, std::string& error) {
  Directory current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : parts) {
    if (::mkdirat(current.fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot make directory " + part + ": " + std::strerror(errno);
      return Directory();
    }
    const int fd =
        ::openat(current.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error = errno == ELOOP || errno == ENOTDIR
                  ? part + " is not a directory (symbolic links are not followed)"
                  : "cannot enter directory " + part + ": " + std::strerror(errno);
      return Directory();
    }
    current = Directory(fd);
  }
  return current;
}

// A fresh file beside the target, for writing the member before it is known to be good.
int create_temporary(int directory, std::string& name) {
  for (unsigned attempt = 0;; ++attempt) {
    name = ".sfxtool-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd = ::openat(directory, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt > 1000) return fd;
  }
}

// Asks on the terminal whether to replace shown_path; may switch the policy to all or none.
bool ask_replace(const std::string& shown_path, Existing& policy) {
  for (;;) {
    std::cerr << "sfxtool: replace " << shown_path
              << "? [y]es, [n]o, [A]ll, [N]one: " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      std::cerr << '\n';
      policy = Existing::keep_all;
      return false;
    }
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    if (answer == "A" || answer == "all") {
      policy = Existing::replace_all;
      return true;
    }
    if (answer == "N" || answer == "none") {
      policy = Existing::keep_all;
      return false;
    }
  }
}

struct Tally {
  std::size_t extracted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
};

class Extraction {
 public:
  Extraction(const ExtractOptions& options, const OpenedArchive& archive, int root)
      : options_(options), archive_(archive), root_(root) {
    if (options.overwrite) {
      policy_ = Existing::replace_all;
    } else if (options.skip_existing) {
      policy_ = Existing::keep_all;
    } else {
      policy_ = is_terminal(STDIN_FILENO) ? Existing::ask : Existing::keep_and_fail;
    }
  }

  void member(const ListedMember& m) {
    const std::string stored_path = options_.paths ? m.stored_path : std::string();
    const std::string shown_name = shown(stored_path + m.name);
    if (!member_name_is_safe(m.name.c_str()) || !stored_path_is_safe(stored_path.c_str())) {
      fail(shown_name, "refused: its name or stored path could reach outside the directory");
      return;
    }
    if (!method_is_handled(m.header.method)) {
      fail(shown_name, "compression type " + std::to_string(m.header.method) + " not supported");
      return;
    }

    std::vector<std::string> parts = path_components(stored_path);
    const std::string file_name = dos_names::cp437_to_utf8(m.name);
    std::string shown_path;
    for (const std::string& part : parts) shown_path += part + "/";
    shown_path += file_name;

    std::string error;
    const Directory directory = enter_directories(root_, parts, error);
    if (directory.fd() < 0) {
      fail(shown_path, error);
      return;
    }
    struct stat st;
    if (::fstatat(directory.fd(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) {
        fail(shown_path, "a directory of that name is in the way");
        return;
      }
      if (!may_replace(shown_path)) return;
    }
    write_member(m, directory.fd(), file_name, shown_path);
  }

  const Tally& tally() const { return tally_; }

 private:
  void fail(const std::string& shown_path, const std::string& why) {
    std::cout << "FAILED     " << shown_path << "  " << why << '\n';
    ++tally_.failed;
  }

  bool may_replace(const std::string& shown_path) {
    switch (policy_) {
      case Existing::replace_all:
        return true;
      case Existing::keep_all:
        std::cout << "skipped    " << shown_path << "  (exists)\n";
        ++tally_.skipped;
        return false;
      case Existing::keep_and_fail:
        fail(shown_path, "exists; not replaced (give --overwrite or --skip-existing)");
        return false;
      case Existing::ask:
        if (ask_replace(shown_path, policy_)) return true;
        std::cout << "skipped    " << shown_path << "  (exists)\n";
        ++tally_.skipped;
        return false;
    }
    return false;
  }

  void write_member(const ListedMember& m, int directory, const std::string& file_name,
                    const std::string& shown_path) {
    std::string temp;
    const int fd = create_temporary(directory, temp);
    if (fd < 0) {
      fail(shown_path, std::string("cannot create: ") + std::strerror(errno));
      return;
    }
    int write_error = 0;
    const auto write_out = [&](std::span<const std::uint8_t> out) {
      std::size_t done = 0;
      while (write_error == 0 && done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) write_error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
      }
    };
    DecodeResult result;
    try {
      result = decode_member(*archive_.file, m, write_out);
    } catch (...) {
      // The archive could not be read: no file is left of the member.
      ::close(fd);
      ::unlinkat(directory, temp.c_str(), 0);
      throw;
    }
    if (result.good && write_error == 0) {
      if (const std::optional<std::time_t> t = host_time(m.header.date, m.header.time)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = *t;
        times[1].tv_nsec = 0;
        ::futimens(fd, times);
      }
    }
    if (::close(fd) != 0 && write_error == 0) write_error = errno;
    if (!result.good || write_error != 0) {
      ::unlinkat(directory, temp.c_str(), 0);
      fail(shown_path, !result.good ? "CRC mismatch, file damaged; not written"
                                    : std::string("cannot write: ") + std::strerror(write_error));
      return;
    }
    if (::renameat(directory, temp.c_str(), directory, file_name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(directory, temp.c_str(), 0);
      fail(shown_path, std::string("cannot create: ") + std::strerror(error));
      return;
    }
    std::cout << "extracted  " << shown_path << '\n';
    ++tally_.extracted;
  }

  const ExtractOptions& options_;
  const OpenedArchive& archive_;
  int root_;
  Existing policy_;
  Tally tally_;
};

}  // namespace

int run_extract(const ExtractOptions& options) {
  const OpenedArchive archive = open_archive(options.file);
  std::error_code error;
  std::filesystem::create_directories(options.directory, error);
  const int root = ::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    throw ToolError(EXIT_OUTPUT,
                    "cannot use directory " + options.directory + ": " + std::strerror(errno));
  }
  const Directory root_directory(root);

  const ArchiveContents& contents = archive.contents;
  print_notices(contents.archive_records, "Remark: ");
  Extraction extraction(options, archive, root);
  for (const ListedMember& member : contents.members) {
    print_notices(member.before, "");
    print_notices(member.records, "Remark: ");
    extraction.member(member);
  }
  print_notices(contents.after, "");

  const Tally& tally = extraction.tally();
  std::cout << contents.members.size() << (contents.members.size() == 1 ? " member" : " members")
            << ": " << tally.extracted << " extracted, " << tally.skipped << " skipped, "
            << tally.failed << " failed" << (contents.damaged ? "; the archive is damaged" : "")
            << '\n';
  return tally.failed == 0 && !contents.damaged ? EXIT_OK : EXIT_DAMAGED;
}
