// Walking the inputs of `sfxtool create` and giving every file and directory its DOS name.
#include "tools/sfxtool/input_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "packer/dos_names.h"
#include "tools/sfxtool/common.h"

namespace {

namespace fs = std::filesystem;

class Collector {
 public:
  Collector(bool strict, const std::string& output) : strict_(strict) {
    struct stat st;
    if (::stat(output.c_str(), &st) == 0) output_ = {st.st_dev, st.st_ino};
  }

  void input(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      throw ToolError(EXIT_INPUT, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      walk(path, "");
    } else if (S_ISREG(st.st_mode)) {
      add_file(path, fs::path(path).filename().string(), "");
    } else {
      throw ToolError(EXIT_INPUT, path + " is neither a file nor a directory");
    }
  }

  std::vector<InputFile> take() { return std::move(files_); }

 private:
  // The contents of a directory below the DOS directory dos_dir, names in byte order.
  void walk(const std::string& host_dir, const std::string& dos_dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(host_dir, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    if (error) throw ToolError(EXIT_INPUT, "cannot read " + host_dir + ": " + error.message());
    std::sort(names.begin(), names.end());
    if (names.empty())
      warn(host_dir + ": empty directory not stored (an archive keeps only files)");

    for (const std::string& name : names) {
      const std::string path = (fs::path(host_dir) / name).string();
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) {
        throw ToolError(EXIT_INPUT, "cannot read " + path + ": " + std::strerror(errno));
      }
      if (S_ISDIR(st.st_mode)) {
        walk(path, dos_dir + directory_name(dos_dir, name, path) + "\\");
      } else if (S_ISREG(st.st_mode)) {
        add_file(path, name, dos_dir);
      } else if (S_ISLNK(st.st_mode)) {
        warn(path + ": symbolic link not followed, not stored");
      } else {
        warn(path + ": not a regular file, not stored");
      }
    }
  }

  void add_file(const std::string& path, const std::string& name, const std::string& dos_dir) {
    struct stat st;
    if (output_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == output_->first &&
        st.st_ino == output_->second) {
      return;  // the archive being made
    }
    files_.push_back({path, dos_dir, dos_name(dos_dir, name, path)});
  }

  // A directory's DOS name: the same for the same host name under the same DOS directory, so
  // that directories of several inputs merge.
  std::string directory_name(const std::string& dos_parent, const std::string& name,
                             const std::string& path) {
    const auto key = std::make_pair(dos_parent, name);
    const auto found = directories_.find(key);
    if (found != directories_.end()) return found->second;
    const std::string dos = dos_name(dos_parent, name, path);
    directories_.emplace(key, dos);
    return dos;
  }

  std::string dos_name(const std::string& dos_dir, const std::string& name,
                       const std::string& path) {
    const dos_names::Mapped mapped = names_[dos_dir].map(name);
    if (mapped.changed) {
      const std::string target = shown(dos_dir + mapped.name);
      if (strict_) {
        throw ToolError(EXIT_REFUSED, path + ": \"" + name +
                                          "\" is not a valid DOS 8.3 name (it would be " + target +
                                          "; --strict refuses it)");
      }
      warn("mapped " + path + " -> " + target);
    }
    return mapped.name;
  }

  bool strict_;
  std::optional<std::pair<dev_t, ino_t>> output_;
  std::vector<InputFile> files_;
  std::map<std::string, dos_names::DirectoryNames> names_;  // per DOS directory
  std::map<std::pair<std::string, std::string>, std::string> directories_;
};

}  // namespace

std::vector<InputFile> collect_inputs(const std::vector<std::string>& inputs, bool strict,
                                      const std::string& output) {
  Collector collector(strict, output);
  for (const std::string& input : inputs) collector.input(input);
  return collector.take();
}
