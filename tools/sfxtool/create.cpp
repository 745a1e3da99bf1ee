// sfxtool create: packs files and directories into an archive and binds it to the extractor
// image (or, with --archive-only, writes the bare archive).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "archive/archive_format.h"
#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "packer/dos_names.h"
#include "packer/dos_time.h"
#include "platform/cp437.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/input_tree.h"

namespace {

// Jobs smaller than this finish before a progress line would be read.
constexpr std::uint64_t PROGRESS_MIN_BYTES = 1 << 20;

MethodChoice method_choice(const std::string& method) {
  if (method == "2") return MethodChoice::stored;
  if (method == "10") return MethodChoice::method10;
  if (method == "11") return MethodChoice::method11;
  return MethodChoice::automatic;
}

// A remark as the extractor shows it: code page 437 with CR LF line ends. UTF-8 text is converted
// (a character the code page lacks is refused); text that is not UTF-8 is taken as code page 437
// already. Line ends at its end are dropped: the extractor ends the remark's line itself.
std::string remark_for_dos(const std::string& text) {
  std::string cp437;
  const char* p = text.data();
  const char* end = p + text.size();
  bool utf8 = true;
  while (p < end) {
    const char32_t c = cp437::take_utf8(p, end);
    if (c == 0xFFFD) {
      utf8 = false;
      break;
    }
    const int byte = cp437::from_unicode(c);
    if (byte < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      throw ToolError(EXIT_REFUSED,
                      std::string("the remark holds ") + code + ", which code page 437 lacks");
    }
    cp437.push_back(static_cast<char>(byte));
  }
  if (!utf8) cp437 = text;
  while (!cp437.empty() && (cp437.back() == '\n' || cp437.back() == '\r')) cp437.pop_back();
  std::string dos;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (cp437[i] == '\n' && (i == 0 || cp437[i - 1] != '\r')) dos.push_back('\r');
    dos.push_back(cp437[i]);
  }
  return dos;
}

// One line on the terminal, rewritten as the job goes on.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { clear(); }

  void update(std::size_t done, std::size_t total, const std::string& what) {
    if (!shown_) return;
    std::cerr << "\r\033[K"
              << "packing " << done << "/" << total << " " << what << std::flush;
    active_ = true;
  }

  void clear() {
    if (active_) std::cerr << "\r\033[K" << std::flush;
    active_ = false;
  }

 private:
  bool shown_;
  bool active_ = false;
};

}  // namespace

std::string self_name_for(const std::optional<std::string>& given, const std::string& out,
                          bool strict) {
  if (given) {
    const std::optional<std::string> name = dos_names::utf8_to_cp437(*given);
    if (!name || !dos_names::is_valid_name(*name)) {
      throw ToolError(EXIT_REFUSED,
                      "--name " + *given + " is not a valid DOS 8.3 file name in upper case");
    }
    return *name;
  }
  const std::string file_name = std::filesystem::path(out).filename().string();
  std::optional<std::string> name = dos_names::utf8_to_cp437(file_name);
  if (name) {
    for (char& c : *name) c = static_cast<char>(dos_names::to_upper(static_cast<unsigned char>(c)));
    if (dos_names::is_valid_name(*name)) return *name;
  }
  const std::string mapped = dos_names::shorten(file_name);
  if (strict) {
    throw ToolError(EXIT_REFUSED, "the self name from " + file_name +
                                      " is not a valid 8.3 name (it would be " + shown(mapped) +
                                      "); give --name");
  }
  warn("self name " + shown(mapped) + " (" + file_name + " is not a valid 8.3 name)");
  return mapped;
}

int run_create(const CreateOptions& options) {
  // Everything that can be refused cheaply is refused before any packing.
  std::optional<Image> image;
  std::string self_name;
  if (!options.archive_only) {
    const std::string image_path = options.image.value_or(default_image_path(options.host));
    try {
      image = image_of(read_whole_file(image_path));
    } catch (const ContainerError& e) {
      throw ToolError(EXIT_INPUT, image_path + " " + e.what());
    }
    self_name = self_name_for(options.name, options.out, options.strict);
  }
  std::optional<std::string> remark;
  if (options.remark) remark = remark_for_dos(*options.remark);
  if (options.remark_file) {
    const std::vector<std::uint8_t> bytes = read_whole_file(*options.remark_file);
    remark = remark_for_dos(std::string(bytes.begin(), bytes.end()));
  }

  const std::vector<InputFile> files = collect_inputs(options.inputs, options.strict, options.out);
  std::uint64_t total_bytes = 0;
  for (const InputFile& file : files) {
    struct stat st;
    if (::stat(file.host_path.c_str(), &st) == 0)
      total_bytes += static_cast<std::uint64_t>(st.st_size);
  }

  ArchiveWriter::Options writer_options;
  writer_options.level = options.level;
  if (image) writer_options.size_limit = DELIVERABLE_SIZE_MAX - image->bytes.size();
  ArchiveWriter writer(writer_options);
  if (remark) writer.add_archive_remark(*remark);

  Progress progress(!options.quiet && is_terminal(STDERR_FILENO) &&
                    total_bytes >= PROGRESS_MIN_BYTES);
  const MethodChoice method = method_choice(options.method);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const InputFile& file = files[i];
    progress.update(i + 1, files.size(), file.host_path);
    NewMember member;
    member.name = file.name;
    member.stored_path = file.stored_path;
    member.method = method;
    bool clamped = false;
    try {
      writer.add_file(member, file.host_path, clamped);
    } catch (const ReadError& e) {
      throw ToolError(EXIT_INPUT, e.what());
    }
    if (clamped) {
      const WrittenMember& m = writer.members().back();
      progress.clear();
      warn(file.host_path + ": modification time outside DOS's range, stored as " +
           format_dos_date(m.date) + " " + format_dos_time(m.time));
    }
  }
  progress.clear();

  const std::vector<std::uint8_t> archive = writer.finish();
  if (image) {
    write_file_atomically(options.out, bind_deliverable(*image, archive, self_name), 0777);
  } else {
    write_file_atomically(options.out, archive, 0666);
  }

  if (!options.quiet) {
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    for (const WrittenMember& m : writer.members()) {
      packed += m.packed_size;
      unpacked += m.unpacked_size;
    }
    std::cout << "created " << options.out << ": " << files.size()
              << (files.size() == 1 ? " member, " : " members, ") << unpacked
              << " bytes packed into " << packed;
    if (unpacked != 0) std::cout << " (" << (packed * 100 + unpacked / 2) / unpacked << "%)";
    std::cout << '\n';
  }
  return EXIT_OK;
}
