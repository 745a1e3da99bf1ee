// Walking the inputs of `sfxtool create` and `add` and giving every file and directory its DOS
// name.
#include "tools/sfxtool/input_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/text/cp437.h"
#include "host/tools/patterns.h"
#include "packer/dos_names.h"
#include "tools/sfxtool/common.h"

namespace {

namespace fs = std::filesystem;

using host::FileId;

// The upper-case code page 437 form of a host name, when it has one.
std::optional<std::string> upper_cp437(const std::string& host_name) {
  // A name with any character outside code page 437 gives no value here, so callers must test the
  // result before using it; "readme.txt" gives "README.TXT".
  std::optional<std::string> cp437 = dos_names::utf8_to_cp437(host_name);
  if (cp437) {
    for (char& c : *cp437) {
      c = static_cast<char>(dos_names::to_upper(static_cast<unsigned char>(c)));
    }
  }
  return cp437;
}

// An empty dir adds no slash, so top-level archive paths stay relative, and a dir that already
// ends in '/' gets no second one: "/" and "etc" give "/etc".
std::string joined(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The last character is kept even when it is a slash, so "/" stays the root instead of becoming an
// empty path, while "docs//" gives "docs".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A path without a slash has the parent "", which is what ends the recursion in dos_directory.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds the state shared by the inputs of one run: names claimed, archive paths taken, directories
// mapped. Each call of input adds to the same scan, so an earlier input gets first choice of a
// name, and take hands the result over at the end.
class Collector {
 public:
  Collector(const InputOptions& options, bool quiet, const ExistingNames& existing)
      : options_(options), quiet_(quiet), existing_(existing) {
    // Outputs are remembered by file identity, not by path, so an input that reaches one under
    // another spelling or through a link is still recognised. An output that does not exist yet
    // fails stat and is not recorded.
    for (const std::string& output : options.outputs) {
      struct stat st;
      if (output == "-") {
        // Standard output matters only when it is redirected to a regular file; a pipe or terminal
        // cannot turn up as a file to pack.
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
          outputs_.insert(host::open_file_id(st, STDOUT_FILENO));
        }
      } else if (::stat(output.c_str(), &st) == 0) {
        outputs_.insert(host::file_id(st, output));
      }
    }
    // The archive's names are claimed before any input is mapped, so that new names are chosen
    // around them. Files and directories go into the same set because a DOS directory cannot hold
    // one of each under the same name.
    for (const auto& [dir, names] : existing.files) {
      for (const std::string& name : names) names_[dir].claim(name);
    }
    for (const auto& [dir, names] : existing.directories) {
      for (const std::string& name : names) names_[dir].claim(name);
    }
    for (const auto& [host, dos] : existing.host_directories) dos_directories_.emplace(host, dos);
  }

  void input(const std::string& argument) {
    std::string taken;
    const std::string archive_path = archive_path_of(argument, taken);
    const std::string path = read_path(argument);
    struct stat st;
    // stat follows links, so st describes the target and the type checks below apply to that.
    if (::stat(path.c_str(), &st) != 0) {
      // A link given as an input is followed; a dangling one cannot be read.
      unreadable(argument, errno);
      return;
    }
    // insert comes before the quiet test and succeeds once per prefix, so a hundred inputs under
    // "../" give one warning.
    if (!taken.empty() && notes_.insert(taken).second && !quiet_) {
      warn("leading '" + host_shown(taken) + "' taken off the host paths kept in the archive");
    }
    // Tested before the excludes, so naming an output as an input is an error even when a pattern
    // would have left it out. In walk the order is the reverse and nothing is thrown.
    if (outputs_.count(host::file_id(st, path)) != 0) {
      throw ToolError(EXIT_USAGE, host_shown(argument) +
                                      " is an output of this command; it "
                                      "cannot be an input too");
    }
    if (excluded(argument, archive_path)) {
      scan_.left_out.push_back({LeftOut::excluded, argument, ""});
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      walk(argument, archive_path, st);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      scan_.left_out.push_back({LeftOut::special, argument, "not a regular file"});
      return;
    }
    // An empty archive path stands for the contents of a directory; a file let through here would
    // be recorded with an empty name.
    if (archive_path.empty()) {
      scan_.left_out.push_back({LeftOut::special, argument, "a file has no contents to take"});
      return;
    }
    add_file(argument, followed(path), archive_path, st);
  }

  // Moves the scan out, so it is to be called once, after the last input.
  InputScan take() { return std::move(scan_); }

 private:
  // The path to open for a host path: below -C DIR.
  std::string read_path(const std::string& host_path) const {
    // An absolute path ignores -C. An empty host path does not, and then names the -C directory
    // itself.
    if (options_.directory.empty() || (!host_path.empty() && host_path[0] == '/')) {
      return host_path;
    }
    return (fs::path(options_.directory) / host_path).string();
  }

  // A link is read through its target, which the packing opens without following links.
  static std::string followed(const std::string& path) {
    // Falls back to the path as given when it is no link, when its status cannot be had, or when
    // the target cannot be resolved.
    struct stat link;
    if (host::status_of_link(path, link) != 0 || host::kind_of(link) != host::FileKind::link) {
      return path;
    }
    const std::string target = host::resolved_path(path);
    return target.empty() ? path : target;
  }

  void unreadable(const std::string& path, int error) {
    scan_.left_out.push_back({LeftOut::unreadable, path, std::strerror(error)});
  }

  // --exclude: a pattern without '/' is matched with the base name, one with '/' with the whole
  // path (as given, and as the archive keeps it).
  bool excluded(const std::string& host_path, const std::string& archive_path) const {
    for (const std::string& pattern : options_.excludes) {
      if (pattern.find('/') == std::string::npos) {
        // Trailing slashes go first, otherwise "build/" would have an empty base name and the
        // pattern "build" would miss it.
        const std::string base = base_of(without_trailing_slashes(host_path));
        if (host::matches_pattern(pattern, base, true)) return true;
      } else if (host::matches_pattern(pattern, host_path, false) ||
                 (!archive_path.empty() && host::matches_pattern(pattern, archive_path, false))) {
        return true;
      }
    }
    return false;
  }

  // The contents of a directory whose archive path is archive_dir, names in byte order.
  void walk(const std::string& host_dir, const std::string& archive_dir, const struct stat& dir) {
    const FileId id = host::file_id(dir, read_path(host_dir));
    // walking_ holds just the chain of directories from the input down to here, so a directory
    // reached twice side by side is walked twice; only one that contains itself counts as a loop.
    // Each return after the push must pop again.
    if (std::find(walking_.begin(), walking_.end(), id) != walking_.end()) {
      scan_.left_out.push_back({LeftOut::loop, host_dir, ""});
      return;
    }
    walking_.push_back(id);
    std::vector<std::string> names;
    std::error_code error;
    // The names are collected before any descent, which closes the directory first, so deep trees
    // do not hold one open handle per level. The error_code forms keep a failure from throwing.
    for (fs::directory_iterator it(read_path(host_dir), error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    // A failure part way through drops the names already read: the directory is listed as
    // unreadable and none of its entries are packed.
    if (error) {
      scan_.left_out.push_back({LeftOut::unreadable, host_dir, error.message()});
      walking_.pop_back();
      return;
    }
    std::sort(names.begin(), names.end());
    // Entries are named below the directory as given, without a "." it ends in.
    std::string shown_dir = without_trailing_slashes(host_dir);
    if (shown_dir == ".") shown_dir.clear();
    // "tree/." becomes "tree", so entries show as "tree/a.txt". The length test spares "/.", which
    // would be cut to "" and turn the root's entries into relative paths.
    if (shown_dir.size() > 2 && shown_dir.ends_with("/.")) shown_dir.resize(shown_dir.size() - 2);
    // Tests what is on disk, not what gets packed: a directory whose entries are all excluded is
    // not listed as empty.
    if (names.empty()) scan_.left_out.push_back({LeftOut::empty_directory, host_dir, ""});

    for (const std::string& name : names) {
      const std::string path = joined(shown_dir, name);
      const std::string archive_path = joined(archive_dir, name);
      const std::string on_disk = read_path(path);
      struct stat st;
      if (host::status_of_link(on_disk, st) != 0) {
        unreadable(path, errno);
        continue;
      }
      if (host::kind_of(st) == host::FileKind::link) {
        if (!options_.dereference) {
          scan_.left_out.push_back({LeftOut::symbolic_link, path, ""});
          continue;
        }
        // Overwrites the link's status with the target's, so the tests below treat a followed link
        // as the file or directory it leads to.
        if (::stat(on_disk.c_str(), &st) != 0) {
          unreadable(path, errno);
          continue;
        }
      }
      // Comes before the directory case, so an excluded directory is never entered and its
      // contents are not listed one by one.
      if (excluded(path, archive_path)) {
        scan_.left_out.push_back({LeftOut::excluded, path, ""});
      } else if (outputs_.count(host::file_id(st, on_disk)) != 0) {
        scan_.left_out.push_back({LeftOut::output, path, ""});
      } else if (S_ISDIR(st.st_mode)) {
        walk(path, archive_path, st);
      } else if (S_ISREG(st.st_mode)) {
        add_file(path, followed(on_disk), archive_path, st);
      } else {
        scan_.left_out.push_back({LeftOut::special, path, ""});
      }
    }
    walking_.pop_back();
  }

  void add_file(const std::string& path, const std::string& read_path,
                const std::string& archive_path, const struct stat& st) {
    // Repeated with the path that will be opened, which for a followed link is the target and not
    // the path the callers checked.
    if (outputs_.count(host::file_id(st, read_path)) != 0) {
      scan_.left_out.push_back({LeftOut::output, path, ""});
      return;
    }
    // The key is the archive path, so "a.txt" and "./a.txt" count as the same file; the first one
    // given is kept.
    if (!packed_.insert(archive_path).second) {
      if (!quiet_) warn(host_shown(path) + ": given twice; packed once");
      return;
    }
    InputFile file;
    file.host_path = path;
    file.read_path = read_path;
    file.archive_path = archive_path;
    file.id = host::file_id(st, read_path);
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.mode = st.st_mode;
    file.mtime = host::modification_stamp(st);
    const std::string name = base_of(archive_path);
    const std::string dos_dir = dos_directory(parent_of(archive_path), path);
    file.stored_path = dos_dir;

    // (add) The member the archive keeps for this host path, or one of the same name when the
    // name needs nothing but upper case: the new file replaces it.
    const std::optional<std::string> as_is = upper_cp437(name);
    const auto host = existing_.host_files.find(archive_path);
    const auto existing = existing_.files.find(dos_dir);
    // Inserting into replaced_ must stay the last condition, since it marks the member as used. A
    // member is replaced once; a second file that would take its place falls through to the next
    // branches.
    if (host != existing_.host_files.end() && replaced_.insert(host->second).second) {
      file.stored_path = host->second.first;
      file.name = host->second.second;
      file.replaces = true;
    } else if (as_is && dos_names::is_valid_name(*as_is) && existing != existing_.files.end() &&
               existing->second.count(*as_is) != 0 && replaced_.insert({dos_dir, *as_is}).second) {
      file.name = *as_is;
      file.replaces = true;
    } else {
      file.name = dos_name(dos_dir, name, path);
    }
    file.changes = name_changes(name, file.name);
    // Compares the code page 437 forms before and after upper-casing: true for "a.txt", false for
    // "A.TXT" and for a name that has no such form.
    file.upper_cased = as_is && dos_names::utf8_to_cp437(name) != as_is;
    scan_.files.push_back(std::move(file));
  }

  // The DOS path of a host directory of the archive: the same for the same host path, so that
  // directories of several inputs merge, and (add) the archive's directory for it.
  std::string dos_directory(const std::string& archive_dir, const std::string& path) {
    // Works from the top down by recursion: "tree/docs" first settles "tree" as "TREE\", then
    // appends "DOCS\". The result is remembered, so a directory is mapped, and reported in
    // scan_.directories, once however many files lie in it.
    if (archive_dir.empty()) return "";
    const auto found = dos_directories_.find(archive_dir);
    if (found != dos_directories_.end()) return found->second;
    const std::string dos_parent = dos_directory(parent_of(archive_dir), path);
    const std::string name = base_of(archive_dir);
    std::string dos;
    const auto existing = existing_.directories.find(dos_parent);
    const std::string wanted = dos_names::shorten(name);
    // A directory the archive already has under the shortened name is reused. Going through
    // dos_name instead would find that name claimed and create a second directory beside it.
    if (existing != existing_.directories.end() && existing->second.count(wanted) != 0) {
      dos = wanted;
    } else {
      dos = dos_name(dos_parent, name, path);
    }
    std::vector<const char*> changes = name_changes(name, dos);
    const std::string dos_path = dos_parent + dos + "\\";
    if (!changes.empty()) scan_.directories.push_back({archive_dir, dos_path, changes});
    dos_directories_.emplace(archive_dir, dos_path);
    return dos_path;
  }

  std::string dos_name(const std::string& dos_dir, const std::string& name,
                       const std::string& path) {
    // Names are unique per DOS directory, so each has its own DirectoryNames, created on first
    // use. The mapping runs before the strict test because the message quotes the name it
    // produced.
    const dos_names::Mapped mapped = names_[dos_dir].map(name);
    if (mapped.changed && options_.strict) {
      throw ToolError(EXIT_REFUSED, host_shown(path) + ": \"" + host_shown(name) +
                                        "\" is not a valid DOS 8.3 name (it would be " +
                                        shown(dos_dir + mapped.name) + "; --strict refuses it)");
    }
    return mapped.name;
  }

  // Held by reference, like existing_, so both must outlive the collector; scan_inputs keeps it
  // within its own call.
  const InputOptions& options_;
  bool quiet_;
  const ExistingNames& existing_;
  std::set<FileId> outputs_;
  std::vector<FileId> walking_;  // the directories being walked, for loops through links
  // Prefixes already warned about.
  std::set<std::string> notes_;
  std::set<std::string> packed_;  // archive paths taken
  InputScan scan_;
  std::map<std::string, dos_names::DirectoryNames> names_;  // per DOS directory
  std::set<std::pair<std::string, std::string>> replaced_;  // (add) members replaced
  std::map<std::string, std::string> dos_directories_;      // host directory -> DOS path
};

// The dot is ruled out here because name_changes judges dots by their position, not as characters.
bool allowed_in_name(unsigned char c) {
  // One character makes a valid name exactly when DOS allows it in names.
  return c != '.' && dos_names::is_valid_name(std::string(1, static_cast<char>(c)));
}

}  // namespace

// For "../../tree/./docs//a.txt" the parts are "..", "..", "tree", "docs", "a.txt" and last_up is
// 1, so taken becomes "../../" and the path "tree/docs/a.txt".
std::string archive_path_of(const std::string& argument, std::string& taken) {
  std::vector<std::string> parts;
  std::size_t last_up = std::string::npos;  // index of the last ".." part
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = argument.find('/', start);
    const std::string part =
        argument.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    // Relies on the part having just been pushed, which makes its index the last one.
    if (part == "..") last_up = parts.size() - 1;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // "DIR/." and "." name a directory's contents.
  const std::size_t slash = argument.rfind('/');
  const std::string last = argument.substr(slash == std::string::npos ? 0 : slash + 1);
  // "tree/" ends in an empty part, not ".", so it keeps the path "tree", while "tree/." gives "".
  const bool contents = last == "." || argument.empty();

  taken.clear();
  if (!argument.empty() && argument[0] == '/') taken = "/";
  std::size_t first = 0;
  // Everything up to the last ".." goes, named parts included: "a/../b" gives taken "a/../" and
  // the path "b".
  if (last_up != std::string::npos) {
    first = last_up + 1;
    for (std::size_t i = 0; i < first; ++i) taken += parts[i] + "/";
  }
  std::string path;
  if (!contents) {
    for (std::size_t i = first; i < parts.size(); ++i) path = joined(path, parts[i]);
  }
  return path;
}

// Works out the reasons by replaying the mapping on host_name; dos_name is used just for the final
// comparison, which shows whether a number was needed.
std::vector<const char*> name_changes(const std::string& host_name, const std::string& dos_name) {
  std::vector<const char*> changes;
  // Character by character, as the mapping goes: code page 437, upper case, '_' for the rest.
  std::string chars;
  bool replaced = false;
  const char* p = host_name.data();
  const char* end = p + host_name.size();
  while (p < end) {
    const int byte = cp437::from_unicode(cp437::take_utf8(p, end));
    const auto c = static_cast<unsigned char>(
        byte < 0 ? '_' : dos_names::to_upper(static_cast<unsigned char>(byte)));
    // c is already upper case, so lower-case letters alone do not count as replaced.
    if (byte < 0 || (c != '.' && !allowed_in_name(c))) replaced = true;
    chars.push_back(static_cast<char>(c));
  }
  // ".bashrc" has first at 1 and leaves "BASHRC". A name made of dots alone finds no other
  // character, and everything is erased.
  const std::size_t first = chars.find_first_not_of('.');
  const bool leading_dots = first != 0;
  if (leading_dots) chars.erase(0, first == std::string::npos ? chars.size() : first);
  const std::size_t dot = chars.rfind('.');
  // "a.tar.gz" has its last dot at 5 and its first at 1, so the inner one counts as replaced; base
  // is then 5 and extension 2, and nothing is cut.
  if (dot != std::string::npos && chars.find('.') != dot) replaced = true;  // inner dots
  const std::size_t base = dot == std::string::npos ? chars.size() : dot;
  const std::size_t extension = dot == std::string::npos ? 0 : chars.size() - dot - 1;
  const bool cut = base > dos_names::BASE_MAX || extension > dos_names::EXTENSION_MAX;

  // The name the host name would get with no others around it; a different dos_name means it had
  // to avoid a clash.
  const std::string plain = dos_names::shorten(host_name);
  if (replaced) changes.push_back("characters replaced");
  if (leading_dots) changes.push_back("leading dots dropped");
  if (cut) changes.push_back("shortened");
  if (dos_names::is_device_name(chars)) changes.push_back("device name");
  if (plain != dos_name) changes.push_back("numbered");
  return changes;
}

InputScan scan_inputs(const std::vector<std::string>& inputs, const InputOptions& options,
                      bool quiet, const ExistingNames& existing) {
  Collector collector(options, quiet, existing);
  // Inputs are taken in the order given, which decides who gets a contested name. A ToolError from
  // one of them ends the scan with no partial result.
  for (const std::string& input : inputs) collector.input(input);
  return collector.take();
}
