// sfxtool test: decodes every member chosen as the extractor would and checks its CRC, writing
// nothing, and warns of members that extract would refuse to write (a name or path that could
// reach outside its directory). Members are decoded several at once (--jobs), their lines printed
// in member order; exit code 0 only when every member chosen is good and would be written, every
// pattern chose one and the archive is undamaged.
#include <cstdio>
#include <iostream>

#include "inspect/member_reader.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/jobs.h"
#include "tools/sfxtool/member_target.h"
#include "tools/sfxtool/progress.h"
#include "tools/sfxtool/selection.h"

namespace {

void print_warnings(const std::vector<Notice>& notices) { print_notices(notices, "", false); }

}  // namespace

int run_test(const TestOptions& options) {
  const Verbosity verbosity = options.verbosity();
  const OpenedArchive archive = open_archive(options.file);
  const ArchiveContents& contents = archive.contents;
  Selection selection(options.patterns);
  const std::vector<const ListedMember*> chosen = selection.choose(contents.members);
  print_warnings(contents.archive_records);

  std::uint64_t total = 0;
  for (const ListedMember* member : chosen) total += member->header.unpacked_size;
  Progress progress(verbosity != Verbosity::quiet, "testing", total);

  std::size_t failed = 0;
  std::size_t next = 0;     // the chosen member whose result comes next
  std::size_t printed = 0;  // members whose warnings are printed: in member order, all of them
  const auto warnings_up_to = [&](std::size_t end) {
    for (; printed < end; ++printed) {
      print_warnings(contents.members[printed].before);
      print_warnings(contents.members[printed].records);
    }
  };
  const auto deliver = [&](DecodeResult& result) {
    const ListedMember& member = *chosen[next++];
    const std::size_t index = static_cast<std::size_t>(&member - contents.members.data());
    warnings_up_to(index);
    print_warnings(member.before);
    const std::string name = member_path(member);
    const Target target = target_of(member, TargetChoice{});
    if (!result.supported) {
      say("FAILED  " + name + "  compression type " + std::to_string(member.header.method) +
          " not supported");
      ++failed;
    } else if (!result.good) {
      say("FAILED  " + name + "  CRC mismatch" +
          (member.data_cut ? " (the file ends inside its data)" : ""));
      ++failed;
    } else if (!target.refused.empty()) {
      say("FAILED  " + name + "  extract would refuse it (" + target.refused + ")");
      ++failed;
    } else if (verbosity == Verbosity::verbose) {
      char crc[8];
      std::snprintf(crc, sizeof crc, "%04X", result.crc);
      say("OK      " + name + "  (method " + std::to_string(member.header.method) + ", " +
          counted(result.produced, "byte") + ", CRC " + crc + ")");
    } else if (verbosity == Verbosity::normal) {
      say("OK      " + name);
    }
    print_warnings(member.records);
    printed = index + 1;
  };
  {
    const unsigned jobs = job_count(options.jobs);
    // A result is a few numbers: many may wait for an earlier, larger member.
    OrderedJobs<DecodeResult> work(jobs, 64 * std::size_t{jobs}, 0, deliver,
                                   [&] { progress.tick(); });
    for (const ListedMember* m : chosen) {
      progress.set_current(member_path(*m));
      const FileSource* file = archive.file.get();
      work.submit([m, file, &progress] {
        std::uint32_t seen = 0;
        DecodeOptions decode;
        decode.progress = [&](std::uint32_t produced, std::uint32_t) {
          progress.add(produced - seen);
          seen = produced;
        };
        return decode_member(*file, *m, {}, decode);
      });
    }
    work.finish();
  }
  warnings_up_to(contents.members.size());
  print_warnings(contents.after);
  progress.clear();

  if (verbosity != Verbosity::quiet) {
    say(counted(chosen.size(), "member") + " tested, " + std::to_string(failed) + " failed" +
        (contents.damaged ? "; the archive is damaged" : ""));
  }
  std::cout << std::flush;
  const bool unmatched = report_unmatched(selection);
  return failed == 0 && !contents.damaged && !unmatched ? EXIT_OK : EXIT_DAMAGED;
}
