// make_deliverables IMAGE DIR: writes the six deliverables into DIR (the image bound to each
// generated archive, under its own self name) and, under DIR/content/NAME/, the files each one
// holds. The same image gives the same bytes on every run.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "packer/archive_writer.h"
#include "packer/binder.h"
#include "packer/member_crc.h"
#include "tools/deliverables/sample_content.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MethodChoice choice_of(std::uint8_t method) {
  if (method == 10) return MethodChoice::method10;
  if (method == 11) return MethodChoice::method11;
  return MethodChoice::stored;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_deliverables IMAGE DIR\n");
    return 2;
  }
  try {
    const std::string dir = argv[2];
    const Image image = image_of(read_file(argv[1]));
    std::filesystem::create_directories(dir);
    for (const SampleDeliverable& d : sample_deliverables()) {
      const std::string content = dir + "/content/" + d.name;
      std::filesystem::remove_all(content);
      std::filesystem::create_directories(content);

      ArchiveWriter::Options options;
      options.level = 3;
      ArchiveWriter writer(options);
      for (const SampleMember& m : d.members) {
        NewMember member;
        member.name = m.name;
        member.date = m.date;
        member.time = m.time;
        member.method = choice_of(m.method);
        member.name_tail = m.name_tail;
        writer.add(member, m.data);
        write_file_atomically(content + "/" + m.name, m.data, 0666);
      }
      write_file_atomically(dir + "/" + d.name + ".EXE",
                            bind_deliverable(image, writer.finish(), d.self_name), 0777);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_deliverables: %s\n", e.what());
    return 1;
  }
  return 0;
}
