// Walking the inputs of `sfxtool create` and `add` and giving every file and directory its DOS
// name.
#include "tools/sfxtool/input_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "packer/dos_names.h"
#include "platform/cp437.h"
#include "tools/sfxtool/common.h"

namespace {

namespace fs = std::filesystem;

// The upper-case code page 437 form of a host name, when it has one.
std::optional<std::string> upper_cp437(const std::string& host_name) {
  std::optional<std::string> cp437 = dos_names::utf8_to_cp437(host_name);
  if (cp437) {
    for (char& c : *cp437) {
      c = static_cast<char>(dos_names::to_upper(static_cast<unsigned char>(c)));
    }
  }
  return cp437;
}

class Collector {
 public:
  Collector(bool strict, const std::string& output, const ExistingNames& existing)
      : strict_(strict), existing_(existing) {
    struct stat st;
    if (output != "-" && ::stat(output.c_str(), &st) == 0) output_ = {st.st_dev, st.st_ino};
    for (const auto& [dir, names] : existing.files) {
      for (const std::string& name : names) names_[dir].claim(name);
    }
    for (const auto& [dir, names] : existing.directories) {
      for (const std::string& name : names) names_[dir].claim(name);
    }
  }

  void input(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      unreadable(path, errno);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      walk(path, "");
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      scan_.left_out.push_back({LeftOut::special, path, "not a regular file"});
      return;
    }
    // A link given as an input is followed: its target is read (and checked) in its place.
    std::string read_path = path;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        unreadable(path, errno);
        return;
      }
      read_path = resolved;
      std::free(resolved);
    }
    add_file(path, read_path, fs::path(path).filename().string(), "", st);
  }

  InputScan take() { return std::move(scan_); }

 private:
  void unreadable(const std::string& path, int error) {
    scan_.left_out.push_back({LeftOut::unreadable, path, std::strerror(error)});
  }

  // The contents of a directory below the DOS directory dos_dir, names in byte order.
  void walk(const std::string& host_dir, const std::string& dos_dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(host_dir, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    if (error) {
      scan_.left_out.push_back({LeftOut::unreadable, host_dir, error.message()});
      return;
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
      scan_.left_out.push_back({LeftOut::empty_directory, host_dir, ""});
      return;
    }

    for (const std::string& name : names) {
      const std::string path = (fs::path(host_dir) / name).string();
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) {
        unreadable(path, errno);
      } else if (S_ISDIR(st.st_mode)) {
        walk(path, dos_dir + directory_name(dos_dir, name, path) + "\\");
      } else if (S_ISREG(st.st_mode)) {
        add_file(path, path, name, dos_dir, st);
      } else if (S_ISLNK(st.st_mode)) {
        scan_.left_out.push_back({LeftOut::symbolic_link, path, ""});
      } else {
        scan_.left_out.push_back({LeftOut::special, path, ""});
      }
    }
  }

  void add_file(const std::string& path, const std::string& read_path, const std::string& name,
                const std::string& dos_dir, const struct stat& st) {
    if (output_ && st.st_dev == output_->first && st.st_ino == output_->second) {
      return;  // the archive being made
    }
    InputFile file;
    file.host_path = path;
    file.read_path = read_path;
    file.stored_path = dos_dir;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.mode = st.st_mode;
    file.mtime = st.st_mtim;

    // A name that needs nothing but upper case, already in the archive: the new file replaces it.
    const std::optional<std::string> as_is = upper_cp437(name);
    const auto existing = existing_.files.find(dos_dir);
    if (as_is && dos_names::is_valid_name(*as_is) && existing != existing_.files.end() &&
        existing->second.count(*as_is) != 0 && replaced_[dos_dir].insert(*as_is).second) {
      file.name = *as_is;
      file.replaces = true;
    } else {
      file.name = dos_name(dos_dir, name, path);
    }
    file.changes = name_changes(name, file.name);
    file.upper_cased = as_is && dos_names::utf8_to_cp437(name) != as_is;
    scan_.files.push_back(std::move(file));
  }

  // A directory's DOS name: the same for the same host name under the same DOS directory, so
  // that directories of several inputs merge, and (add) the archive's directory of that name.
  std::string directory_name(const std::string& dos_parent, const std::string& name,
                             const std::string& path) {
    const auto key = std::make_pair(dos_parent, name);
    const auto found = directories_.find(key);
    if (found != directories_.end()) return found->second;
    std::string dos;
    const auto existing = existing_.directories.find(dos_parent);
    const std::string wanted = dos_names::shorten(name);
    if (existing != existing_.directories.end() && existing->second.count(wanted) != 0) {
      dos = wanted;
    } else {
      dos = dos_name(dos_parent, name, path);
    }
    std::vector<const char*> changes = name_changes(name, dos);
    if (!changes.empty()) scan_.directories.push_back({path, dos_parent + dos + "\\", changes});
    directories_.emplace(key, dos);
    return dos;
  }

  std::string dos_name(const std::string& dos_dir, const std::string& name,
                       const std::string& path) {
    const dos_names::Mapped mapped = names_[dos_dir].map(name);
    if (mapped.changed && strict_) {
      throw ToolError(EXIT_REFUSED, host_shown(path) + ": \"" + host_shown(name) +
                                        "\" is not a valid DOS 8.3 name (it would be " +
                                        shown(dos_dir + mapped.name) + "; --strict refuses it)");
    }
    return mapped.name;
  }

  bool strict_;
  const ExistingNames& existing_;
  std::optional<std::pair<dev_t, ino_t>> output_;
  InputScan scan_;
  std::map<std::string, dos_names::DirectoryNames> names_;  // per DOS directory
  std::map<std::string, std::set<std::string>> replaced_;   // (add) members replaced, per directory
  std::map<std::pair<std::string, std::string>, std::string> directories_;
};

bool allowed_in_name(unsigned char c) {
  // One character makes a valid name exactly when DOS allows it in names.
  return c != '.' && dos_names::is_valid_name(std::string(1, static_cast<char>(c)));
}

}  // namespace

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
    if (byte < 0 || (c != '.' && !allowed_in_name(c))) replaced = true;
    chars.push_back(static_cast<char>(c));
  }
  const std::size_t first = chars.find_first_not_of('.');
  const bool leading_dots = first != 0;
  if (leading_dots) chars.erase(0, first == std::string::npos ? chars.size() : first);
  const std::size_t dot = chars.rfind('.');
  if (dot != std::string::npos && chars.find('.') != dot) replaced = true;  // inner dots
  const std::size_t base = dot == std::string::npos ? chars.size() : dot;
  const std::size_t extension = dot == std::string::npos ? 0 : chars.size() - dot - 1;
  const bool cut = base > dos_names::BASE_MAX || extension > dos_names::EXTENSION_MAX;

  const std::string plain = dos_names::shorten(host_name);
  if (replaced) changes.push_back("characters replaced");
  if (leading_dots) changes.push_back("leading dots dropped");
  if (cut) changes.push_back("shortened");
  if (dos_names::is_device_name(chars)) changes.push_back("device name");
  if (plain != dos_name) changes.push_back("numbered");
  return changes;
}

InputScan scan_inputs(const std::vector<std::string>& inputs, bool strict,
                      const std::string& output, const ExistingNames& existing) {
  Collector collector(strict, output, existing);
  for (const std::string& input : inputs) collector.input(input);
  return collector.take();
}
