// Shared parts of the sfxtool commands.
#include "tools/sfxtool/common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "archive/names.h"
#include "host/text/cp437.h"
#include "host/tools/file_access.h"
#include "host/tools/process.h"
#include "packer/archive_writer.h"
#include "packer/dos_names.h"
#include "tools/sfxtool/progress.h"

// Holds what the commands share: messages, text made fit to show, reading of whole files and
// archives, and the search for the extractor image. Failures leave as ToolError with an exit code
// that tells input, output and refused content apart, and most paths pass through host_shown on
// their way into a message. Archive text is code page 437 and becomes UTF-8 only for showing,
// while a new remark goes the other way. Messages take down the progress display before they
// print, so that the two do not run together on a terminal.
void warn(const std::string& text) {
  Progress::clear_active();
  std::cerr << "sfxtool: " << text << '\n';
}

void say(const std::string& line) {
  Progress::clear_active();
  std::cout << line << '\n';
}

void finish_standard_output() {
  // Cleared so that a value left by some earlier call is not given as the reason.
  errno = 0;
  // The stream is flushed before stdout, and ferror then catches a write that failed earlier
  // although this flush went well.
  const bool flushed = std::cout.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = errno;
  if (flushed) return;
  // The reason is known when this last flush failed; a write that failed earlier took it along.
  throw ToolError(EXIT_OUTPUT, std::string("cannot write standard output") +
                                   (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// Takes one code point from p, which must be before end. On success p stands behind it; on failure
// p has not moved, so the caller decides what to do with the byte, and c may hold a partial value.
// Example: E2 82 AC starts with c = 2, becomes 0x82 and then 0x20AC.
bool take_strict_utf8(const char*& p, const char* end, char32_t& c) {
  const auto lead = static_cast<unsigned char>(*p);
  int extra;
  char32_t lowest;
  if (lead < 0x80) {
    c = lead;
    ++p;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // The lead bytes C0 and C1 are left out because they could only start an overlong form of an
    // ASCII character; 80 to BF are continuation bytes and start nothing.
    extra = 1;
    c = lead & 0x1F;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    c = lead & 0x07;
    lowest = 0x10000;
  } else {
    return false;
  }
  const char* q = p + 1;
  for (int i = 0; i < extra; ++i, ++q) {
    if (q == end || (static_cast<unsigned char>(*q) & 0xC0) != 0x80) return false;
    c = (c << 6) | (static_cast<unsigned char>(*q) & 0x3F);
  }
  // The lead byte alone does not rule out all bad values: E0 80 80 gives 0, below the 0x800 that
  // three bytes must reach, ED A0 80 gives the surrogate D800, and F4 90 80 80 gives 0x110000.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  p = q;
  return true;
}

// Keeps printable UTF-8 and writes control characters and malformed bytes as \xNN, so that a file
// name cannot steer the terminal. A backslash in the name stays as it is, so the result is for
// reading and cannot be turned back into the path.
std::string host_shown(const std::string& host) {
  std::string out;
  const char* p = host.data();
  const char* end = p + host.size();
  while (p < end) {
    const char* start = p;
    char32_t c = 0;
    const bool good = take_strict_utf8(p, end, c);
    // A malformed sequence costs one byte only, and decoding starts afresh at the next. A control
    // character that decoded well has all its bytes escaped: U+0085 shows as \xC2\x85.
    if (!good) ++p;
    if (!good || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      for (const char* q = start; q < p; ++q) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*q));
        out += escape;
      }
    } else {
      out.append(start, p);
    }
  }
  return out;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path, std::uint64_t limit,
                                          const char* what) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path) + ": " + std::strerror(errno));
  }
  // Devices are refused because some never end. A FIFO passes and is read to its end, which is why
  // the limit is checked while reading and not against st_size.
  if (S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path) + ": it is " +
                                    (S_ISDIR(st.st_mode) ? "a directory" : "a device"));
  }
  const int fd = host::open_to_read(path);
  if (fd < 0) {
    throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path) + ": " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      throw ToolError(EXIT_INPUT, "cannot read " + host_shown(path) + ": " + std::strerror(error));
    }
    if (n == 0) break;
    // Checked before the block is added, so the vector never grows beyond limit; a file of exactly
    // limit bytes is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      throw ToolError(EXIT_REFUSED, host_shown(path) + " holds more than " + std::to_string(limit) +
                                        " bytes, the most a " + what + " may have");
    }
    bytes.insert(bytes.end(), block, block + n);
  }
  ::close(fd);
  return bytes;
}

namespace {

// Standard input as a file that can be read at any offset: itself when it is a regular file, else
// its bytes copied into an unnamed temporary file.
int standard_input_file() {
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0) {
    throw ToolError(EXIT_INPUT, std::string("cannot read standard input: ") + std::strerror(errno));
  }
  // A duplicate, so that the owner of the returned descriptor can close it and leave standard
  // input open.
  if (S_ISREG(st.st_mode)) return host::duplicate_descriptor(STDIN_FILENO);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) {
    throw ToolError(EXIT_INPUT,
                    std::string("will not read an archive from standard input: it is ") +
                        (::isatty(STDIN_FILENO) ? "a terminal"
                         : S_ISDIR(st.st_mode)  ? "a directory"
                                                : "a device") +
                        " (redirect it from a file or a pipe)");
  }

  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const int fd = host::open_unnamed_temporary(dir);
  if (fd < 0) {
    throw ToolError(EXIT_OUTPUT, "cannot make a temporary file in " + host_shown(dir) +
                                     " for standard input: " + std::strerror(errno));
  }
  std::uint64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw ToolError(EXIT_INPUT,
                      std::string("cannot read standard input: ") + std::strerror(error));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The largest input taken is 0xFFFFFFFF bytes, one less than 4 GiB. The count is 64 bits wide,
    // so it can pass that mark without wrapping.
    if (total > 0xFFFFFFFFu) {
      ::close(fd);
      throw ToolError(EXIT_INPUT, "standard input is larger than any archive can be (4 GiB)");
    }
    const int error = write_fully(
        fd, {reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n)});
    if (error != 0) {
      ::close(fd);
      throw ToolError(EXIT_OUTPUT, "cannot keep standard input in " + host_shown(dir) + ": " +
                                       std::strerror(error));
    }
  }
  return fd;
}

}  // namespace

// Returns 0 or the errno of the failed write. A write may take only part of the bytes, so the loop
// goes on from done: if 4096 of 65536 were taken, the next call starts at byte 4096. An empty span
// returns 0 without a write.
int write_fully(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The result owns the open file along with the contents read from it, so that a caller can go on
// to read member data or, as bind does, copy the raw bytes.
OpenedArchive open_archive(const std::string& path) {
  OpenedArchive archive;
  const std::string name = path == "-" ? "standard input" : host_shown(path);
  // Never opened when it is no regular file: a FIFO would wait for a writer, a device never end.
  struct stat st;
  // A path that stat cannot reach is not refused here; opening it below gives the error.
  if (path != "-" && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const host::FileKind kind = host::kind_of(st);
    const char* what = kind == host::FileKind::directory ? "a directory"
                       : kind == host::FileKind::fifo    ? "a FIFO"
                       : kind == host::FileKind::socket  ? "a socket"
                                                         : "a device";
    throw ToolError(EXIT_INPUT, "cannot read " + name + ": it is " + what +
                                    " (an archive is read from a regular file, or - for "
                                    "standard input)");
  }
  try {
    archive.file = path == "-" ? std::make_unique<FileSource>(standard_input_file(), name)
                               : std::make_unique<FileSource>(path);
    archive.contents = read_archive(*archive.file);
  } catch (const InputError& e) {
    throw ToolError(EXIT_INPUT, host_shown(e.what()));
  } catch (const ContainerError& e) {
    throw ToolError(EXIT_INPUT, name + " " + e.what());
  }
  // A file that is not an archive at all: its first bytes are no header and no member follows.
  const ArchiveContents& c = archive.contents;
  // A bare archive with no members and nothing after them is let through as an empty one.
  if (c.container.kind == ContainerKind::bare_archive && c.members.empty() && !c.after.empty()) {
    throw ToolError(EXIT_INPUT, name + " is not an archive (no member header found in it)");
  }
  return archive;
}

std::string shown(const std::string& cp437) { return dos_names::cp437_to_utf8(cp437, true); }

std::string shown_path(const std::string& cp437) {
  std::string path = cp437;
  // Done before the conversion: in code page 437 each character is one byte, so this value is
  // always a backslash and never part of another character.
  for (char& c : path) c = c == '\\' ? '/' : c;
  return shown(path);
}

std::string composed_path(const std::string& stored_path, const std::string& name) {
  // Room for both parts and one separator; the string is cut to the composed length afterwards.
  // Both parts are passed as C strings, so bytes behind a NUL in either do not reach the path.
  std::string path(stored_path.size() + name.size() + 1, '\0');
  std::size_t length = 0;
  compose_member_path(path.data(), length, path.size(), stored_path.c_str(), name.c_str());
  path.resize(length);
  return path;
}

std::string member_path(const ListedMember& member) {
  return shown_path(composed_path(member.stored_path, member.name));
}

// Turns remark text from the user into code page 437 with DOS line ends. The text is tried as
// UTF-8 first, and a character the code page lacks is refused rather than replaced. Example:
// "a\nb\r\n" loses its final line end and becomes "a\r\nb".
std::string remark_for_dos(const std::string& text) {
  std::string cp437;
  const char* p = text.data();
  const char* end = p + text.size();
  bool utf8 = true;
  while (p < end) {
    char32_t c = 0;
    if (!take_strict_utf8(p, end, c)) {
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
  // One malformed sequence means the text is taken as code page 437 already: all of it is used
  // byte for byte, and what was converted so far is dropped.
  if (!utf8) cp437 = text;
  while (!cp437.empty() && (cp437.back() == '\n' || cp437.back() == '\r')) cp437.pop_back();
  std::string dos;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // Only a bare line feed gains a carriage return, so a CR LF pair already there is not doubled.
    if (cp437[i] == '\n' && (i == 0 || cp437[i - 1] != '\r')) dos.push_back('\r');
    dos.push_back(cp437[i]);
  }
  return dos;
}

// Splits at line feeds, dropping NULs and the carriage return of a CR LF pair; a lone carriage
// return stays in its line. There is always at least one line: an empty remark gives one empty
// line, and "a\r\nb\n" gives "a", "b" and an empty one.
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

void print_notices(const std::vector<Notice>& notices, const char* remark_label, bool with_remarks,
                   bool to_stderr) {
  if (!notices.empty()) Progress::clear_active();
  std::ostream& out = to_stderr ? std::cerr : std::cout;
  for (const Notice& notice : notices) {
    if (notice.kind == Notice::warning) {
      // Flushed so that earlier output comes before the warning when both streams go to the same
      // place. Warnings go to standard error whatever to_stderr and with_remarks say.
      std::cout << std::flush;
      std::cerr << notice.text << '\n';
      continue;
    }
    if (!with_remarks) continue;
    for (const std::string& line : remark_lines(notice.text)) {
      out << remark_label << line << '\n';
    }
    if (notice.unkept != 0) {
      out << remark_label << "(" << notice.unkept << " more bytes not shown)\n";
    }
  }
}

// With plural null an "s" is added: 1 and "file" give "1 file", 0 gives "0 files". A noun with
// another plural passes it: 3, "entry", "entries" give "3 entries".
std::string counted(std::uint64_t count, const char* noun, const char* plural) {
  return std::to_string(count) + " " +
         (count == 1          ? std::string(noun)
          : plural != nullptr ? plural
                              : std::string(noun) + "s");
}

std::string saved_text(std::uint64_t packed, std::uint64_t unpacked) {
  if (unpacked == 0) return "-";
  // Rounded to the nearest whole percent, halves away from zero.
  const bool larger = packed > unpacked;
  const std::uint64_t difference = larger ? packed - unpacked : unpacked - packed;
  // Adding half the divisor before dividing rounds to nearest. For 995 packed of 1000 the
  // difference is 5, and (1000 + 1000) / 2000 gives 1%. For 1004 of 1000 it is (800 + 1000) / 2000
  // = 0, shown without a minus sign.
  const std::uint64_t percent = (difference * 200 + unpacked) / (2 * unpacked);
  return (larger && percent != 0 ? "-" : "") + std::to_string(percent) + "%";
}

std::string default_image_path(const std::string& host) {
  const bool exe_image = host != "linux";  // EXTRACT.EXE, for DOS or Windows
  const std::string path = host::own_program_path();
  if (path.empty()) return exe_image ? "EXTRACT.EXE" : "extractor";
  // The slash is kept in dir. With no slash in the path, rfind gives npos, npos + 1 wraps to 0,
  // and dir is empty, which makes the names below relative to the current directory.
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  if (!exe_image) {
    const std::string beside = dir + "extractor";
    const std::string installed = dir + "../lib/sfx/extractor";
    // The installed path is chosen only when it exists and the one beside the program does not.
    // When neither exists the path beside is returned, and load_image names it in its error.
    return ::access(beside.c_str(), F_OK) == 0 || ::access(installed.c_str(), F_OK) != 0
               ? beside
               : installed;
  }
  // The DOS and the Windows image, each beside sfxtool in the build tree, or where it is installed;
  // the Windows one also right beside sfxtool, as the Windows zip has them.
  const bool windows = host == "windows";
  if (const std::string beside = dir + "EXTRACT.EXE";
      windows && ::access(beside.c_str(), F_OK) == 0) {
    return beside;
  }
  const std::string built = dir + (windows ? "../win32/EXTRACT.EXE" : "../dos/EXTRACT.EXE");
  const std::string installed =
      dir + (windows ? "../share/sfx/win32/EXTRACT.EXE" : "../share/sfx/EXTRACT.EXE");
  return ::access(built.c_str(), F_OK) == 0 || ::access(installed.c_str(), F_OK) != 0 ? built
                                                                                      : installed;
}

Image load_image(const std::optional<std::string>& given, const std::string& host) {
  const std::string path = given.value_or(default_image_path(host));
  // Only the default path is checked here, since the hint to give --image helps only who gave
  // none. A given path that cannot be read fails in read_whole_file with the system's reason.
  if (!given && ::access(path.c_str(), F_OK) != 0) {
    throw ToolError(EXIT_INPUT, "the " +
                                    std::string(host == "dos"       ? "DOS "
                                                : host == "windows" ? "Windows "
                                                                    : "") +
                                    "extractor image is not at " + host_shown(path) +
                                    " (give --image IMAGE)");
  }
  try {
    // The limit is that of a whole deliverable, since a larger image could not be bound to any
    // archive.
    return image_of(read_whole_file(path, DELIVERABLE_SIZE_MAX, "extractor image"));
  } catch (const ContainerError& e) {
    throw ToolError(EXIT_INPUT, host_shown(path) + " " + e.what());
  }
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// Lets a test stop the program at a known point: with the variable set, the first call reads from
// the named file until its end, so a FIFO holds the program until its writers have closed it. The
// bytes read are dropped, and without the variable nothing happens.
void hold_for_test() {
  static bool held = false;
  const char* fifo = std::getenv("SFXTOOL_TEST_HOLD");
  if (held || fifo == nullptr || *fifo == '\0') return;
  // Set before the open, so a file that cannot be opened is not tried again by later calls.
  held = true;
  const int fd = host::open_to_read(fifo);
  if (fd < 0) return;
  char byte;
  for (;;) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  ::close(fd);
}

unsigned job_count(unsigned given) {
  if (given != 0) return given;
  return host::usable_processors();
}
