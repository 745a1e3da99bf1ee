// Shared parts of the sfxtool commands.
#include "tools/sfxtool/common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "packer/dos_names.h"

void warn(const std::string& text) { std::cerr << "sfxtool: " << text << '\n'; }

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw ToolError(EXIT_INPUT, "cannot read " + path + ": it is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(EXIT_INPUT, "cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) throw ToolError(EXIT_INPUT, "cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

OpenedArchive open_archive(const std::string& path) {
  OpenedArchive archive;
  try {
    archive.file = std::make_unique<FileSource>(path);
    archive.contents = read_archive(*archive.file);
  } catch (const InputError& e) {
    throw ToolError(EXIT_INPUT, e.what());
  } catch (const ContainerError& e) {
    throw ToolError(EXIT_INPUT, path + " " + e.what());
  }
  // A file that is not an archive at all: its first bytes are no header and no member follows.
  const ArchiveContents& c = archive.contents;
  if (c.container.kind == ContainerKind::bare_archive && c.members.empty() && !c.after.empty()) {
    throw ToolError(EXIT_INPUT, path + " is not an archive (no member header found in it)");
  }
  return archive;
}

std::string shown(const std::string& cp437) { return dos_names::cp437_to_utf8(cp437, true); }

std::vector<std::string> remark_lines(const std::string& cp437) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    if (c == '\0') continue;
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(shown(line));
      line.clear();
      continue;
    }
    line.push_back(c);
  }
  lines.push_back(shown(line));
  return lines;
}

void print_notices(const std::vector<Notice>& notices, const char* remark_label) {
  for (const Notice& notice : notices) {
    if (notice.kind == Notice::warning) {
      std::cout << notice.text << '\n';
      continue;
    }
    for (const std::string& line : remark_lines(notice.text)) {
      std::cout << remark_label << line << '\n';
    }
    if (notice.unkept != 0) {
      std::cout << remark_label << "(" << notice.unkept << " more bytes not shown)\n";
    }
  }
}

std::string default_image_path(const std::string& host) {
  const bool dos = host == "dos";
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return dos ? "EXTRACT.EXE" : "extractor";
  std::string path(self, static_cast<std::size_t>(n));
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  if (!dos) return dir + "extractor";
  const std::string built = dir + "../dos/EXTRACT.EXE";
  const std::string installed = dir + "../share/sfx/EXTRACT.EXE";
  return ::access(built.c_str(), F_OK) == 0 || ::access(installed.c_str(), F_OK) != 0 ? built
                                                                                      : installed;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
