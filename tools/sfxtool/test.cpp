// sfxtool test: decodes every member as the extractor would and checks its CRC, writing nothing.
// One line per member; exit code 0 only when every member is good and the archive undamaged.
#include <iostream>

#include "inspect/member_reader.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"

namespace {

void print_warnings(const std::vector<Notice>& notices) {
  for (const Notice& notice : notices) {
    if (notice.kind == Notice::warning) std::cout << notice.text << '\n';
  }
}

}  // namespace

int run_test(const TestOptions& options) {
  const OpenedArchive archive = open_archive(options.file);
  const ArchiveContents& contents = archive.contents;
  print_warnings(contents.archive_records);

  std::size_t failed = 0;
  for (const ListedMember& member : contents.members) {
    print_warnings(member.before);
    const std::string name = shown(member.stored_path + member.name);
    const DecodeResult result = decode_member(*archive.file, member, {});
    if (!result.supported) {
      std::cout << "FAILED  " << name << "  compression type "
                << static_cast<int>(member.header.method) << " not supported\n";
      ++failed;
    } else if (!result.good) {
      std::cout << "FAILED  " << name << "  CRC mismatch"
                << (member.data_cut ? " (the file ends inside its data)" : "") << '\n';
      ++failed;
    } else {
      std::cout << "OK      " << name << '\n';
    }
    print_warnings(member.records);
  }
  print_warnings(contents.after);

  const std::size_t count = contents.members.size();
  std::cout << count << (count == 1 ? " member" : " members") << " tested, " << failed << " failed"
            << (contents.damaged ? "; the archive is damaged" : "") << '\n';
  return failed == 0 && !contents.damaged ? EXIT_OK : EXIT_DAMAGED;
}
