// Reading an input file safely and packing it.
#include "tools/sfxtool/packing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "archive/archive_format.h"
#include "host/tools/file_access.h"
#include "packer/dos_time.h"
#include "packer/member_crc.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/jobs.h"
#include "tools/sfxtool/progress.h"

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  // May be -1 after a failed open; the destructor then does nothing.
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace {

// One read of the whole file from its first byte. False (why says so) when it cannot be read;
// changed tells whether its size or modification time moved while it was read, or the bytes read
// differ in number from its size.
bool read_whole(int fd, const InputFile& file, std::vector<std::uint8_t>& data, struct stat& st,
                bool& changed, std::string& why) {
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > MAX_UNPACKED_SIZE) {
    throw ArchiveError(host_shown(file.host_path) + " has " + std::to_string(st.st_size) +
                       " bytes; a member holds at most " + std::to_string(MAX_UNPACKED_SIZE));
  }
  // Read to the end, whatever the size said: the file may grow while it is read.
  data.assign(static_cast<std::size_t>(st.st_size), 0);
  std::size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      if (done > MAX_UNPACKED_SIZE) {
        throw ArchiveError(host_shown(file.host_path) + " grew past the " +
                           std::to_string(MAX_UNPACKED_SIZE) + " bytes a member holds");
      }
      data.resize(done + 65536);
    }
    std::size_t n = 0;
    const int error = host::read_at(fd, done, data.data() + done, data.size() - done, n);
    done += n;
    if (error != 0) {
      why = std::strerror(error);
      return false;
    }
    if (done < data.size()) break;  // the end of the file
  }
  data.resize(done);
  struct stat after;
  if (::fstat(fd, &after) != 0) {
    why = std::strerror(errno);
    return false;
  }
  changed = after.st_size != st.st_size ||
            host::modification_stamp(after) != host::modification_stamp(st) ||
            static_cast<std::uint64_t>(st.st_size) != done;
  st = after;
  return true;
}

}  // namespace

PackedInput pack_input(const InputFile& file, MethodChoice method, int level) {
  PackedInput out;
  const Descriptor in{host::open_input(file.read_path)};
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
  if (host::open_file_id(st, in.fd) != file.id) {
    out.why = "another file was put in its place after the scan";
    return out;
  }
  std::vector<std::uint8_t> data;
  bool changed = false;
  for (int attempt = 0;; ++attempt) {
    if (!read_whole(in.fd, file, data, st, changed, out.why)) return out;
    if (!changed) break;
    if (attempt == 1) {
      out.why = "it changed while it was read, twice";
      return out;
    }
  }
  out.packed = pack_member(data, method, level);
  out.crc = member_crc(data);
  out.size = static_cast<std::uint32_t>(data.size());
  const host::FileStamp stamp = host::modification_stamp(st);
  out.mtime = static_cast<time_t>(stamp.seconds);
  out.mtime_nanoseconds = stamp.nanoseconds;
  out.mode = st.st_mode;
  out.read = true;
  return out;
}

std::uint64_t packing_memory(std::uint64_t size, MethodChoice method) {
  // Peaks measured on 25 MB files (resident bytes per input byte, random data the worst, and a
  // few MB of tables): the bytes read and their stored copy 2, method 10 about 4, method 11
  // about 5, and auto, which holds every packed form at once, about 7.
  switch (method) {
    case MethodChoice::stored:
      return 2 * size;
    case MethodChoice::method10:
      return 4 * size + (4u << 20);
    case MethodChoice::method11:
      return 5 * size + (4u << 20);
    case MethodChoice::automatic:
      break;
  }
  return 7 * size + (4u << 20);
}

void pack_members(ArchiveWriter& writer, const std::vector<PackStep>& steps,
                  const PackSettings& settings, PackTally& tally, const AddedMember& added) {
  std::uint64_t total = 0;
  for (const PackStep& step : steps) {
    if (step.file != nullptr) total += step.file->size;
  }
  Progress progress(settings.verbosity != Verbosity::quiet, "packing", total);

  // What one job holds: its file's bytes, their packed forms and the encoders' memory. Small files
  // are many and quick, large ones few and slow, so that the members out at once are counted
  // generously (WINDOW per thread, so that threads go on while an earlier large member is packed)
  // and bounded by what they hold: at most BUDGET bytes among them (one file always, whatever its
  // size).
  constexpr std::size_t WINDOW = 64;
  constexpr std::uint64_t BUDGET = 384u << 20;
  std::size_t next = 0;  // the step whose result comes next
  const auto deliver = [&](PackedInput& result) {
    const PackStep& step = steps[next++];
    if (step.file != nullptr) progress.add(step.file->size);
    if (!result.read) {
      warn(host_shown(step.file->host_path) + ": cannot read it (" + result.why + "); left out");
      ++tally.unreadable;
      return;
    }
    if (step.kept) {
      const WrittenMember& written =
          writer.add_kept(*step.kept, result.packed.bytes, step.kept_records);
      result.packed.bytes = {};
      ++tally.members;
      tally.bytes_in += written.unpacked_size;
      tally.bytes_out += written.packed_size;
      if (added) added(step, written);
      return;
    }
    NewMember member = step.member;
    bool clamped = false;
    if (step.file != nullptr) {
      const DosStamp stamp = dos_stamp(result.mtime);
      member.date = stamp.date;
      member.time = stamp.time;
      clamped = stamp.clamped;
      member.host =
          HostRecord{step.file->archive_path, static_cast<std::uint16_t>(result.mode & 0777)};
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
      jobs.submit([file, method, level] { return pack_input(*file, method, level); },
                  packing_memory(file->size, method));
    } else {
      jobs.submit(step.take);
    }
  }
  jobs.finish();
  progress.clear();
}

std::string left_out_text(const std::vector<LeftOut>& left_out, std::uint64_t unreadable) {
  std::uint64_t counts[LeftOut::loop + 1] = {};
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
  part(counts[LeftOut::excluded], "excluded", "excluded");
  part(counts[LeftOut::output], "output of this command", "outputs of this command");
  part(counts[LeftOut::loop], "link loop", nullptr);
  return text;
}

std::string not_kept_text(std::uint64_t rounded) {
  if (rounded == 0) return "";
  return "; not kept: " + counted(rounded, "time", "times") + " rounded to 2 seconds";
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
        if (verbosity != Verbosity::quiet) {
          warn(path + ": " + (item.why.empty() ? "not a regular file" : item.why) + ", not stored");
        }
        break;
      case LeftOut::excluded:
        if (verbosity == Verbosity::verbose) warn(path + ": excluded");
        break;
      case LeftOut::output:
        if (verbosity != Verbosity::quiet)
          warn(path + ": is an output of this command, not stored");
        break;
      case LeftOut::loop:
        warn(path + ": a symbolic link loop (the directory is being packed already), not followed");
        break;
    }
  }
}

// Keeps the address of file, which must outlive the step. Date and time are not set here: deliver
// fills them in from what the file shows when it is read.
PackStep step_for(const InputFile& file, MethodChoice method) {
  PackStep step;
  step.member.name = file.name;
  step.member.stored_path = file.stored_path;
  step.member.method = method;
  step.file = &file;
  return step;
}

bool warn_of_one_file(const std::vector<WrittenMember>& members, const std::string& self_name,
                      Verbosity verbosity) {
  std::map<std::string, std::vector<const WrittenMember*>> by_name;
  for (const WrittenMember& m : members) by_name[m.name].push_back(&m);
  // Named up to a few, the rest counted, so that a large tree gives a line one can read.
  constexpr std::size_t NAMED = 5;
  std::string groups;
  std::size_t count = 0;
  for (const auto& [name, same] : by_name) {
    if (same.size() < 2 || ++count > NAMED) continue;
    std::string paths;
    for (const WrittenMember* m : same) {
      paths += (paths.empty() ? "" : ", ") + shown_path(composed_path(m->stored_path, m->name));
    }
    groups += (groups.empty() ? "" : "; ") + shown(name) + " (" + paths + ")";
  }
  if (count > NAMED) groups += "; and " + std::to_string(count - NAMED) + " names more";
  if (verbosity != Verbosity::quiet) {
    if (!groups.empty()) {
      warn(
          "run without /P, the extractor writes members of one name to one file, the last one "
          "staying: " +
          groups);
    }
    if (!self_name.empty() && by_name.count(self_name) != 0) {
      warn("a member is named " + shown(self_name) +
           ", as the deliverable itself: on DOS, extracted where the deliverable lies, it would "
           "replace the running program");
    }
  }
  return !groups.empty();
}

std::string one_file_text(bool members_of_one_name) {
  return members_of_one_name ? "; run it with /P (members of one name in different folders)" : "";
}
