// A member's place below the extraction directory.
#include "tools/sfxtool/member_target.h"

#include "archive/names.h"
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

// The parts of a composed DOS path, as host names: '\\' and '/' separate, empty parts are nothing
// (the extractor's host joins them as one separator); a part ended by '\\' is made when missing.
// "." and ".." cannot be among them: the name rules refuse a part beginning with a dot.
std::vector<TargetDirectory> path_components(const std::string& composed, bool lowercase) {
  std::vector<TargetDirectory> parts;
  std::string part;
  for (const char c : composed + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back({host_name(part, lowercase), c == '\\'});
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
  // The member is judged as the extractor judges it with /P (without, for --flat), host record or
  // not: the stored path and the name composed with no separator put between, by the extractor's
  // own rules. What the extractor refuses is refused here too.
  const std::string stored_path = choice.flat ? std::string() : m.stored_path;
  const std::string composed = composed_path(stored_path, m.name);
  target.shown_path = shown_path(composed);
  switch (member_path_refusal(stored_path.c_str(), m.name.c_str(), composed.c_str())) {
    case PathRefusal::none:
      break;
    case PathRefusal::leaves_directory:
      target.refused = "its name or stored path could leave the directory";
      return target;
    case PathRefusal::not_a_dos_name:
      target.refused = "a part of its path begins with a dot or is a DOS device";
      return target;
  }
  if (m.host && !choice.dos_names) {
    // A host path is this host's name, judged by this host's rule: dots and DOS device names are
    // fine here (hidden files round trip); what could leave the directory is not.
    const std::string& path = m.host->path;
    target.mode = m.host->mode;
    if (!host_path_is_safe(path)) {
      target.shown_path = host_shown(path);
      target.refused = "its host path could leave the directory";
      return target;
    }
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
      if (!choice.flat) target.directories.push_back({path.substr(start, slash - start)});
      start = slash + 1;
    }
    target.file_name = path.substr(start);
  } else {
    // The name has no separator: the composed path's last part is the file.
    target.directories = path_components(composed, choice.lowercase);
    target.file_name = target.directories.back().name;
    target.directories.pop_back();
  }
  std::string joined;
  for (const TargetDirectory& part : target.directories) joined += part.name + "/";
  target.shown_path = host_shown(joined + target.file_name);  // DEL is no DOS name either
  return target;
}
