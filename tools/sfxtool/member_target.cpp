// A member's place below the extraction directory.
#include "tools/sfxtool/member_target.h"

#include "driver/extract.h"
#include "packer/dos_names.h"
#include "tools/sfxtool/common.h"

namespace {

// A DOS name as a host name: code page 437 to UTF-8, with its capitals made small when asked.
std::string host_name(std::string cp437, bool lowercase) {
  if (lowercase) {
    for (char& c : cp437) c = static_cast<char>(dos_names::to_lower(static_cast<unsigned char>(c)));
  }
  return dos_names::cp437_to_utf8(cp437);
}

// The stored path's directories, as host names: '\' and '/' separate, empty parts and "." are
// nothing.
std::vector<std::string> path_components(const std::string& stored_path, bool lowercase) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : stored_path + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty() && part != ".") parts.push_back(host_name(part, lowercase));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  return parts;
}

}  // namespace

Target target_of(const ListedMember& m, const TargetChoice& choice) {
  Target target;
  if (m.host && !choice.dos_names) {
    const std::string& path = m.host->path;
    target.mode = m.host->mode;
    if (!host_path_is_safe(path)) {
      target.shown_path = host_shown(path);
      target.refused = "refused: its host path could reach outside the directory";
      return target;
    }
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
      if (!choice.flat) target.directories.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    target.file_name = path.substr(start);
  } else {
    const std::string stored_path = choice.flat ? std::string() : m.stored_path;
    if (!member_name_is_safe(m.name.c_str()) || !stored_path_is_safe(stored_path.c_str())) {
      target.shown_path = shown_path(stored_path + m.name);
      target.refused = "refused: its name or stored path could reach outside the directory";
      return target;
    }
    target.directories = path_components(stored_path, choice.lowercase);
    target.file_name = host_name(m.name, choice.lowercase);
  }
  std::string joined;
  for (const std::string& part : target.directories) joined += part + "/";
  target.shown_path = host_shown(joined + target.file_name);  // DEL is no DOS name either
  return target;
}
