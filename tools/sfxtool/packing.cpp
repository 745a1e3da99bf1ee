// Reading an input file safely and packing it.
#include "tools/sfxtool/packing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_format.h"
#include "packer/dos_time.h"
#include "packer/member_crc.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/jobs.h"
#include "tools/sfxtool/progress.h"

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

PackedInput pack_input(const InputFile& file, MethodChoice method, int level) {
  PackedInput out;
  const Descriptor in{
      ::open(file.read_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) {
    out.why = errno == ELOOP ? "it became a symbolic link after the scan" : std::strerror(errno);
    return out;
  }
  struct stat st;
  if (::fstat(in.fd, &st) != 0) {
    out.why = std::strerror(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.why = "it is no longer a regular file";
    return out;
  }
  if (st.st_dev != file.device || st.st_ino != file.inode) {
    out.why = "another file was put in its place after the scan";
    return out;
  }
  if (static_cast<std::uint64_t>(st.st_size) > MAX_UNPACKED_SIZE) {
    throw ArchiveError(host_shown(file.host_path) + " has " + std::to_string(st.st_size) +
                       " bytes; a member holds at most " + std::to_string(MAX_UNPACKED_SIZE));
  }
  // Read to the end, whatever the size said: the file may grow while it is read.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      if (done > MAX_UNPACKED_SIZE) {
        throw ArchiveError(host_shown(file.host_path) + " grew past the " +
                           std::to_string(MAX_UNPACKED_SIZE) + " bytes a member holds");
      }
      data.resize(done + 65536);
    }
    const ssize_t n = ::read(in.fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.why = std::strerror(errno);
      return out;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  out.packed = pack_member(data, method, level);
  out.crc = member_crc(data);
  out.size = static_cast<std::uint32_t>(done);
  out.mtime = st.st_mtim.tv_sec;
  out.mtime_nanoseconds = st.st_mtim.tv_nsec;
  out.mode = st.st_mode;
  out.read = true;
  return out;
}

void pack_members(ArchiveWriter& writer, const std::vector<PackStep>& steps,
                  const PackSettings& settings, PackTally& tally, const AddedMember& added) {
  std::uint64_t total = 0;
  for (const PackStep& step : steps) {
    if (step.file != nullptr) total += step.file->size;
  }
  Progress progress(settings.verbosity != Verbosity::quiet, "packing", total);

  // What one job holds: its file's bytes and their packed forms. Small files are many and quick,
  // large ones few and slow, so that the members out at once are counted generously (WINDOW per
  // thread, so that threads go on while an earlier large member is packed) and bounded by their
  // bytes: at most BUDGET bytes of input among them (one file always, whatever its size).
  constexpr std::size_t WINDOW = 64;
  constexpr std::uint64_t BUDGET = 256u << 20;
  std::size_t next = 0;  // the step whose result comes next
  const auto deliver = [&](PackedInput& result) {
    const PackStep& step = steps[next++];
    if (step.file != nullptr) progress.add(step.file->size);
    if (!result.read) {
      warn(host_shown(step.file->host_path) + ": cannot read it (" + result.why + "); left out");
      ++tally.unreadable;
      return;
    }
    NewMember member = step.member;
    bool clamped = false;
    if (step.file != nullptr) {
      const DosStamp stamp = dos_stamp(result.mtime);
      member.date = stamp.date;
      member.time = stamp.time;
      clamped = stamp.clamped;
      if ((result.mode & 0111) != 0) ++tally.executable;
      if (result.mtime % 2 != 0 || result.mtime_nanoseconds != 0) ++tally.rounded;
    }
    const WrittenMember& written =
        writer.add_packed(member, result.packed, result.crc, result.size);
    result.packed.bytes = {};
    if (clamped) {
      warn(host_shown(step.file->host_path) +
           ": modification time outside DOS's range, stored as " + format_dos_date(written.date) +
           " " + format_dos_time(written.time));
    }
    ++tally.members;
    tally.bytes_in += written.unpacked_size;
    tally.bytes_out += written.packed_size;
    if (added) added(step, written);
  };
  OrderedJobs<PackedInput> jobs(settings.jobs, WINDOW * settings.jobs, BUDGET, deliver,
                                [&] { progress.tick(); });
  for (const PackStep& step : steps) {
    if (step.file != nullptr) {
      progress.set_current(host_shown(step.file->host_path));
      const InputFile* file = step.file;
      const MethodChoice method = step.member.method;
      const int level = settings.level;
      jobs.submit([file, method, level] { return pack_input(*file, method, level); }, file->size);
    } else {
      jobs.submit(step.take);
    }
  }
  jobs.finish();
  progress.clear();
}

std::string left_out_text(const std::vector<LeftOut>& left_out, std::uint64_t unreadable) {
  std::uint64_t counts[4] = {};
  for (const LeftOut& item : left_out) ++counts[item.kind];
  counts[LeftOut::unreadable] += unreadable;
  std::string text;
  const auto part = [&](std::uint64_t n, const char* noun, const char* plural) {
    if (n == 0) return;
    text += (text.empty() ? "; left out: " : ", ") + counted(n, noun, plural);
  };
  part(counts[LeftOut::symbolic_link], "symbolic link", nullptr);
  part(counts[LeftOut::empty_directory], "empty directory", "empty directories");
  part(counts[LeftOut::special], "special file", nullptr);
  part(counts[LeftOut::unreadable], "unreadable file", nullptr);
  return text;
}

std::string not_kept_text(std::uint64_t executable, std::uint64_t rounded) {
  std::string text;
  if (executable != 0) {
    text += "; not kept: the executable bit of " + counted(executable, "file");
  }
  if (rounded != 0) {
    text += (text.empty() ? "; not kept: " : ", ") + counted(rounded, "time", "times") +
            " rounded to 2 seconds";
  }
  return text;
}

void report_left_out(const std::vector<LeftOut>& left_out, Verbosity verbosity) {
  for (const LeftOut& item : left_out) {
    const std::string path = host_shown(item.host_path);
    switch (item.kind) {
      case LeftOut::unreadable:
        warn(path + ": cannot read it (" + item.why + "); left out");
        break;
      case LeftOut::symbolic_link:
        if (verbosity != Verbosity::quiet) warn(path + ": symbolic link not followed, not stored");
        break;
      case LeftOut::empty_directory:
        if (verbosity != Verbosity::quiet) {
          warn(path + ": empty directory not stored (an archive keeps only files)");
        }
        break;
      case LeftOut::special:
        if (verbosity != Verbosity::quiet) warn(path + ": not a regular file, not stored");
        break;
    }
  }
}

PackStep step_for(const InputFile& file, MethodChoice method) {
  PackStep step;
  step.member.name = file.name;
  step.member.stored_path = file.stored_path;
  step.member.method = method;
  step.file = &file;
  return step;
}
