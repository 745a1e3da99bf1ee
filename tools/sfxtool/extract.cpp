// sfxtool extract: writes the members chosen into a directory, each under its host path where the
// archive keeps one, else its stored path and 8.3 name (or all in one directory with --flat), with
// the extractor's safety rules; or with -p their bytes to standard output. Member names and stored
// paths come from the archive and may be hostile, so nothing is written outside the directory:
// unsafe names and paths are refused, directories are entered without following symbolic links, and
// each file is written through the disk writer (host/staged_files.h) and put in place once its CRC
// has proved it good (a failed member leaves no file, a link in its place is replaced, never
// followed, a file that appears at a free target is kept). Members
// that would land on the same file are an error before anything is written, unless --overwrite or
// --skip-existing says what to do. Members are decoded several at once (--jobs); what is printed
// and renamed goes in member order.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "archive/methods.h"
#include "host/staged_files.h"
#include "host/tools/directories.h"
#include "host/tools/file_access.h"
#include "inspect/member_reader.h"
#include "packer/dos_time.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/jobs.h"
#include "tools/sfxtool/member_target.h"
#include "tools/sfxtool/progress.h"
#include "tools/sfxtool/selection.h"
#include "tools/sfxtool/temporary_files.h"

namespace {

enum class Existing { ask, replace_all, keep_all, keep_and_fail };

// The members decoded at once or waiting to be put in place; within the disk writer's table
// (host/CMakeLists.txt sizes it for the host tools).
constexpr std::size_t MEMBERS_WAITING = 128;

// A directory descriptor, closed when it goes.
class Directory {
 public:
  explicit Directory(int fd = -1) : fd_(fd) {}
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Directory& operator=(Directory&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Enters each directory below root, never through a symbolic link, making those missing that are
// to be made. output_error tells a directory that could not be made or entered from one that is in
// the way or missing.
Directory enter_directories(int root, const std::vector<TargetDirectory>& parts, std::string& error,
                            bool& output_error) {
  Directory current(host::duplicate_descriptor(root));
  for (const TargetDirectory& part : parts) {
    const char* name = part.name.c_str();
    if (part.made && host::make_subdirectory(current.fd(), name) != 0 && errno != EEXIST) {
      error = "cannot make directory " + part.name + ": " + std::strerror(errno);
      output_error = true;
      return Directory();
    }
    const int fd = host::open_subdirectory(current.fd(), name);
    if (fd < 0) {
      const int why = errno;
      const bool missing = why == ENOENT && !part.made;
      output_error = why != ELOOP && why != ENOTDIR && !missing;
      error = missing ? "no directory " + part.name +
                            " there (the extractor makes no directory that a slash ends)"
              : output_error ? "cannot enter directory " + part.name + ": " + std::strerror(why)
                             : part.name + " is not a directory (symbolic links are not followed)";
      return Directory();
    }
    current = Directory(fd);
  }
  return current;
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

// Members that would be written to the same file: an error naming both, before anything is
// written, unless the user said what to do with files that exist.
void refuse_clashes(const std::vector<const ListedMember*>& chosen,
                    const std::vector<Target>& targets, const ExtractOptions& options) {
  if (options.overwrite || options.skip_existing) return;
  std::map<std::string, std::size_t> first;
  std::vector<std::string> clashes;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!targets[i].refused.empty()) continue;
    const auto [at, fresh] = first.emplace(targets[i].shown_path, i);
    if (fresh) continue;
    clashes.push_back(member_path(*chosen[at->second]) + " and " + member_path(*chosen[i]) +
                      " would both be extracted as " + targets[i].shown_path);
  }
  if (clashes.empty()) return;
  for (std::size_t i = 0; i + 1 < clashes.size(); ++i) warn(clashes[i]);
  throw ToolError(EXIT_DAMAGED,
                  clashes.back() + "; nothing extracted (" +
                      (options.flat ? "keep the folders (no --flat), or give " : "give ") +
                      "--overwrite or --skip-existing)");
}

// What became of one member, as its job hands it back for the member-order part: the rename and
// the line.
struct Outcome {
  enum Kind { written, skipped, failed } kind = failed;
  std::string why;            // failed
  bool output_error = false;  // failed: a file or directory could not be written
  int file = -1;              // written: the disk writer's file, to be put in place
  bool replacing = false;     // a file was there (or an earlier member's is to be) when decided
  std::uint32_t size = 0;
};

// Decodes the member into a new file of the disk writer's in directory, dated as the member is.
// mtime is the member's date and time as a host time (worked out beforehand, on the thread that
// reads the time zone); mode, where not 0, the one the host record gives (the file then takes
// over nothing of one it replaces), else the file has 0666 less the umask, or the mode, owner and
// attributes of the one it replaces.
Outcome write_member(const ByteSource& file, const ListedMember& m, const Directory& directory,
                     const std::string& file_name, bool replacing, std::optional<std::time_t> mtime,
                     mode_t mode, Progress& progress) {
  Outcome outcome;
  outcome.replacing = replacing;
  int fd;
  {
    const temporary_files::Held held;
    fd = staged::create(directory.fd(), file_name.c_str(), 0666, replacing);
    if (fd >= 0 && mode != 0) staged::replace_as_new(fd);
  }
  if (fd < 0) {
    outcome.why = std::string("cannot create: ") + std::strerror(errno);
    outcome.output_error = true;
    return outcome;
  }
  const auto discard = [fd] {
    const temporary_files::Held held;
    staged::discard(fd);
  };
  int write_error = 0;
  const auto write_out = [&](std::span<const std::uint8_t> out) {
    if (write_error == 0) write_error = write_fully(fd, out);
  };
  std::uint32_t seen = 0;
  DecodeOptions decode;
  decode.progress = [&](std::uint32_t produced, std::uint32_t) {
    progress.add(produced - seen);
    seen = produced;
  };
  DecodeResult result;
  try {
    result = decode_member(file, m, write_out, decode);
  } catch (...) {
    discard();  // the archive could not be read: the run ends
    throw;
  }
  if (result.good && write_error == 0) {
    if (mode != 0) write_error = host::set_mode(fd, mode);
    if (mtime) host::set_modification_time(fd, *mtime);
  }
  if (!result.good || write_error != 0) {
    discard();
    outcome.why = !result.good ? "CRC mismatch, file damaged; not written"
                               : std::string("cannot write: ") + std::strerror(write_error);
    outcome.output_error = result.good;
    return outcome;
  }
  outcome.kind = Outcome::written;
  outcome.file = fd;
  outcome.size = result.produced;
  return outcome;
}

struct Tally {
  std::size_t extracted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t output_errors = 0;  // of the failed: files or directories that could not be written
};

// The run into a directory: decisions (paths, existing files, questions) in member order on this
// thread, decoding as jobs, then renames and lines in member order again.
class Extraction {
 public:
  Extraction(const ExtractOptions& options, const OpenedArchive& archive,
             const std::vector<const ListedMember*>& chosen, const std::vector<Target>& targets,
             int root)
      : options_(options),
        archive_(archive),
        chosen_(chosen),
        targets_(targets),
        root_(root),
        verbosity_(options.verbosity()) {
    umask_ = ::umask(0);
    ::umask(umask_);
    // The archive's own file (none for standard input), also looked for again just before each
    // rename (staged::keep_in_place): linked to a target meanwhile, it is not replaced either.
    struct stat st;
    if (options.file != "-" && ::stat(options.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      archive_device_ = st.st_dev;
      archive_inode_ = st.st_ino;
      staged::keep_in_place(st.st_dev, st.st_ino);
    }
    if (options.overwrite) {
      policy_ = Existing::replace_all;
    } else if (options.skip_existing) {
      policy_ = Existing::keep_all;
    } else {
      policy_ = is_terminal(STDIN_FILENO) ? Existing::ask : Existing::keep_and_fail;
    }
  }

  // Files decoded but not put in place (the run ended by an error) are removed.
  ~Extraction() {
    const temporary_files::Held held;
    staged::discard_all();
  }
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  void run() {
    std::uint64_t total = 0;
    for (const ListedMember* m : chosen_) total += m->header.unpacked_size;
    Progress progress(verbosity_ != Verbosity::quiet, "extracting", total);
    // A member written and waiting to be put in place holds a file of the disk writer's and a
    // directory descriptor: at most MEMBERS_WAITING wait.
    const unsigned jobs = job_count(options_.jobs);
    OrderedJobs<Outcome> work(
        jobs, std::min<std::size_t>(16 * std::size_t{jobs}, MEMBERS_WAITING), 0,
        [this](Outcome& outcome) { deliver(outcome); }, [&progress] { progress.tick(); });
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
      progress.set_current(targets_[i].shown_path);
      submit(i, work, progress);
    }
    work.finish();
    notices_up_to(archive_.contents.members.size());
  }

  const Tally& tally() const { return tally_; }

 private:
  // Decides what to do with member i and hands out its job.
  void submit(std::size_t i, OrderedJobs<Outcome>& work, Progress& progress) {
    const ListedMember& m = *chosen_[i];
    const Target& target = targets_[i];
    const auto done = [&work](Outcome outcome) {
      work.submit([outcome = std::move(outcome)]() mutable { return std::move(outcome); });
    };
    if (!target.refused.empty()) return done(failure("refused: " + target.refused));
    if (!method_is_handled(m.header.method)) {
      return done(
          failure("compression type " + std::to_string(m.header.method) + " not supported"));
    }
    // A directory on the member's way that an earlier member of this run is to write as a file
    // is judged once that file is in place (or has failed), as one member after the other would.
    if (on_a_pending_file(target)) work.finish();
    std::string error;
    bool output_error = false;
    auto directory = std::make_shared<Directory>(
        enter_directories(root_, target.directories, error, output_error));
    if (directory->fd() < 0) {
      Outcome outcome = failure(error);
      outcome.output_error = output_error;
      return done(std::move(outcome));
    }
    struct stat st;
    const bool exists = host::status_in(directory->fd(), target.file_name.c_str(), st) == 0;
    if (exists && S_ISDIR(st.st_mode))
      return done(failure("a directory of that name is in the way"));
    // The archive being read is never replaced, as the extractor never replaces its own file.
    if (exists && st.st_dev == archive_device_ && st.st_ino == archive_inode_ &&
        archive_inode_ != 0) {
      return done(failure("it is the archive being read; not replaced"));
    }
    // A file an earlier member of this run is to write counts as existing too.
    if (exists || pending_.count(target.shown_path) != 0) {
      if (policy_ == Existing::ask) {
        work.finish();  // every line before the question
        notices_up_to(index_of(m));
        print_member_notices(m);
      }
      const Outcome::Kind kind = may_replace(target.shown_path);
      if (kind != Outcome::written) {
        Outcome outcome = failure("exists; not replaced (give --overwrite or --skip-existing)");
        if (kind == Outcome::skipped) outcome.kind = Outcome::skipped;
        return done(std::move(outcome));
      }
    }
    const bool replacing = exists || pending_.count(target.shown_path) != 0;
    pending_.insert(target.shown_path);
    const ByteSource* file = archive_.file.get();
    const ListedMember* member = &m;
    const std::string file_name = target.file_name;
    const std::optional<std::time_t> mtime = host_time(m.header.date, m.header.time);
    // With a host record: 0666 and its executable bits, as the umask allows them, whatever a
    // file it replaces had. Without, a file replaced keeps its mode, as with the extractor.
    const mode_t mode = target.mode ? (0666 | (*target.mode & 0111)) & ~umask_ : 0;
    work.submit([file, member, directory, file_name, replacing, mtime, mode, &progress] {
      return write_member(*file, *member, *directory, file_name, replacing, mtime, mode, progress);
    });
  }

  // Whether a directory on the target's way is a file an earlier member is to write.
  bool on_a_pending_file(const Target& target) const {
    std::string way;
    for (const TargetDirectory& part : target.directories) {
      way += part.name;
      if (pending_.count(host_shown(way)) != 0) return true;
      way += '/';
    }
    return false;
  }

  static Outcome failure(std::string why) {
    Outcome outcome;
    outcome.why = std::move(why);
    return outcome;
  }

  Outcome::Kind may_replace(const std::string& shown_path) {
    switch (policy_) {
      case Existing::replace_all:
        return Outcome::written;
      case Existing::keep_all:
        return Outcome::skipped;
      case Existing::keep_and_fail:
        return Outcome::failed;
      case Existing::ask:
        return ask_replace(shown_path, policy_) ? Outcome::written : Outcome::skipped;
    }
    return Outcome::failed;
  }

  std::size_t index_of(const ListedMember& m) const {
    return static_cast<std::size_t>(&m - archive_.contents.members.data());
  }

  // Warnings of members not chosen come in member order too; the remarks only of those chosen.
  void notices_up_to(std::size_t end) {
    for (; printed_ < end; ++printed_) {
      const ListedMember& m = archive_.contents.members[printed_];
      print_notices(m.before, "", false);
      print_notices(m.records, "", false);
    }
  }

  void print_member_notices(const ListedMember& m) {
    const bool remarks = verbosity_ != Verbosity::quiet;
    print_notices(m.before, "", remarks);
    print_notices(m.records, "Remark: ", remarks);
    printed_ = index_of(m) + 1;
  }

  void deliver(Outcome& outcome) {
    const std::size_t i = delivered_++;
    const ListedMember& m = *chosen_[i];
    const std::string& shown_path = targets_[i].shown_path;
    if (printed_ <= index_of(m)) {
      notices_up_to(index_of(m));
      print_member_notices(m);
    }
    if (outcome.kind == Outcome::written) place(outcome);
    switch (outcome.kind) {
      case Outcome::written:
        ++tally_.extracted;
        if (verbosity_ == Verbosity::verbose) {
          say("extracted  " + shown_path + "  (" + counted(outcome.size, "byte") + ")");
        } else if (verbosity_ == Verbosity::normal) {
          say("extracted  " + shown_path);
        }
        break;
      case Outcome::skipped:
        ++tally_.skipped;
        if (verbosity_ != Verbosity::quiet) say("skipped    " + shown_path + "  (exists)");
        break;
      case Outcome::failed:
        ++tally_.failed;
        tally_.output_errors += outcome.output_error;
        warn(shown_path + ": " + outcome.why);
        break;
    }
  }

  // Puts the member's file in place: over the file that was there when the member was decided on,
  // as the user chose, but at a target that was free only where nothing has appeared meanwhile
  // (that file is kept, and the member not extracted).
  void place(Outcome& outcome) {
    hold_for_test();
    int error;
    {
      const temporary_files::Held held;
      error = staged::commit(outcome.file);
    }
    outcome.file = -1;
    if (error == 0) return;
    outcome.kind = Outcome::failed;
    if (error == EEXIST && !outcome.replacing) {
      outcome.why = "a file appeared there while the member was extracted; kept, not replaced";
    } else {
      outcome.why = std::string("cannot create: ") + std::strerror(error);
      outcome.output_error = true;
    }
  }

  const ExtractOptions& options_;
  const OpenedArchive& archive_;
  const std::vector<const ListedMember*>& chosen_;
  const std::vector<Target>& targets_;
  int root_;
  Verbosity verbosity_;
  Existing policy_;
  mode_t umask_ = 0;
  dev_t archive_device_ = 0;
  ino_t archive_inode_ = 0;  // 0: none (read from standard input)
  Tally tally_;
  std::set<std::string> pending_;  // targets members of this run write
  std::size_t delivered_ = 0;
  std::size_t printed_ = 0;  // members whose notices are printed
};

// -p: the members' bytes to standard output, one after another; everything else to standard
// error.
int extract_to_stdout(const OpenedArchive& archive, const std::vector<const ListedMember*>& chosen,
                      Selection& selection) {
  const ArchiveContents& contents = archive.contents;
  print_notices(contents.archive_records, "", false, true);
  std::size_t failed = 0;
  int write_error = 0;
  const auto write_out = [&](std::span<const std::uint8_t> out) {
    if (write_error == 0) write_error = write_fully(STDOUT_FILENO, out);
  };
  std::size_t next = 0;
  for (const ListedMember& m : contents.members) {
    print_notices(m.before, "", false, true);
    print_notices(m.records, "", false, true);
    if (next == chosen.size() || chosen[next] != &m) continue;
    ++next;
    const std::string name = member_path(m);
    if (!method_is_handled(m.header.method)) {
      warn(name + ": compression type " + std::to_string(m.header.method) + " not supported");
      ++failed;
      continue;
    }
    DecodeOptions decode;
    decode.deliver_damaged = true;
    const DecodeResult result = decode_member(*archive.file, m, write_out, decode);
    if (write_error != 0) {
      throw ToolError(EXIT_OUTPUT,
                      std::string("cannot write standard output: ") + std::strerror(write_error));
    }
    if (!result.good) {
      warn(name + ": CRC mismatch, the bytes written are damaged");
      ++failed;
    }
  }
  print_notices(contents.after, "", false, true);
  const bool unmatched = report_unmatched(selection);
  return failed == 0 && !contents.damaged && !unmatched ? EXIT_OK : EXIT_DAMAGED;
}

}  // namespace

int run_extract(const ExtractOptions& options) {
  const OpenedArchive archive = open_archive(options.file);
  Selection selection(options.patterns);
  const std::vector<const ListedMember*> chosen = selection.choose(archive.contents.members);
  if (options.to_stdout) return extract_to_stdout(archive, chosen, selection);

  std::vector<Target> targets;
  const TargetChoice choice = {options.flat, options.lowercase, options.dos_names};
  for (const ListedMember* m : chosen) targets.push_back(target_of(*m, choice));
  refuse_clashes(chosen, targets, options);

  std::error_code made;
  std::filesystem::create_directories(options.directory, made);
  const int root = host::open_directory(options.directory);
  if (root < 0) {
    // The reason the directory could not be made, when that is why it cannot be opened.
    const std::string why = made ? made.message() : std::strerror(errno);
    throw ToolError(EXIT_OUTPUT,
                    "cannot use directory " + host_shown(options.directory) + ": " + why);
  }
  const Directory root_directory(root);

  const ArchiveContents& contents = archive.contents;
  print_notices(contents.archive_records, "Remark: ", options.verbosity() != Verbosity::quiet);
  Extraction extraction(options, archive, chosen, targets, root);
  extraction.run();
  print_notices(contents.after, "");

  const Tally& tally = extraction.tally();
  if (options.verbosity() != Verbosity::quiet) {
    say(counted(chosen.size(), "member") + ": " + std::to_string(tally.extracted) + " extracted, " +
        std::to_string(tally.skipped) + " skipped, " + std::to_string(tally.failed) + " failed" +
        (contents.damaged ? "; the archive is damaged" : ""));
  }
  std::cout << std::flush;
  const bool unmatched = report_unmatched(selection);
  if (tally.output_errors != 0) return EXIT_OUTPUT;
  return tally.failed == 0 && !contents.damaged && !unmatched ? EXIT_OK : EXIT_DAMAGED;
}
