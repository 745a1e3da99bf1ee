// The inspection reader held against the extractor itself, byte for byte: the extractor's logic
// runs in this process on an archive with every member's file refused at its creation, so that
// nothing is written and each member leaves exactly one line; the reader predicts that console
// from what it found. Used by the reader's tests and by its differential fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/messages.h"
#include "archive/methods.h"
#include "inspect/archive_reader.h"
#include "tests/support/archive_builder.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_plan.h"
#include "tests/support/test_dos.h"

namespace extractor_console {

// The target directory given on the command line; the run never makes it.
inline constexpr char TARGET_DIR[] = "T\\";

// The two memory sizes a comparison runs with, and the input buffer each gives (remarks pass
// through it in chunks of its size less one).
struct Memory {
  std::uint32_t paragraphs;  // conventional memory from the PSP on; 0: the default
  std::size_t input_buffer;
};
inline constexpr Memory DEFAULT_MEMORY = {0, 65024};
inline constexpr Memory SMALLEST_MEMORY = {SMALLEST_BUFFERS_MEMORY, 1024};

// The host services of such a run: creating a file is denied, as for a read-only file.
class RefusingDos : public TestDos {
 public:
  using TestDos::TestDos;
  std::uint16_t create_file(const char*, std::uint16_t, dos::Handle&) override {
    return dos::ACCESS_DENIED;
  }
};

// What the extractor shows for the archive written at own_path, run with /W /P /N; exit_code
// receives its exit code.
inline std::string run(const std::string& own_path, Memory memory, int& exit_code) {
  const BoundArchive bound(0, "OWN.EXE");
  RefusingDos dos({"/W", "/P", "/N", TARGET_DIR}, own_path);
  if (memory.paragraphs != 0) dos.set_conventional_memory(memory.paragraphs);
  exit_code = dos.run();
  return dos.console;
}

// Whether such a run's exit code is the one the archive calls for: 4 (members not written) when it
// holds a member (every one is refused or of a method not handled) or damage that may have cost one
// (a damaged record costs none, so any warning allows 4); 0 otherwise. Judged from what the reader
// found, not from the console's words, which a remark or a name of the archive may repeat.
inline bool exit_code_matches(const ArchiveContents& contents, int exit_code) {
  const auto warns = [](const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) {
      if (notice.kind == Notice::warning) return true;
    }
    return false;
  };
  bool warned = warns(contents.archive_records) || warns(contents.after);
  for (const ListedMember& m : contents.members)
    warned = warned || warns(m.before) || warns(m.records);
  const bool refused = !contents.members.empty();
  return exit_code == 4 ? refused || warned : exit_code == 0 && !refused;
}

// A remark as the extractor prints it: chunk by chunk, each up to its first NUL, then CR LF.
inline std::string shown_remark(const std::string& text, std::size_t chunk) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::string piece = text.substr(at, chunk);
    out += piece.substr(0, piece.find('\0'));
  }
  return out + "\r\n";
}

inline std::string shown(const std::vector<Notice>& notices, Memory memory) {
  std::string out;
  for (const Notice& notice : notices) {
    out += notice.kind == Notice::remark ? shown_remark(notice.text, memory.input_buffer - 1)
                                         : notice.text + "\r\n";
  }
  return out;
}

// The same console as the reader predicts it from what it found.
inline std::string predicted(const ArchiveContents& contents, Memory memory) {
  std::string out = shown(contents.archive_records, memory);
  for (const ListedMember& m : contents.members) {
    out += shown(m.before, memory) + shown(m.records, memory);
    if (method_is_handled(m.header.method)) {
      out += std::string(MSG_COULD_NOT_OPEN) + TARGET_DIR + m.stored_path + m.name + "\r\n";
    } else {
      out += std::string(MSG_COMPRESSION_TYPE) + std::to_string(m.header.method) +
             MSG_NOT_SUPPORTED + "\r\n";
    }
  }
  return out + shown(contents.after, memory);
}

// The archive read from offset 0, as the run binds it.
inline ArchiveContents read(const Bytes& archive) {
  return read_archive_at(MemorySource(archive), {ContainerKind::bare_archive, 0, ""});
}

}  // namespace extractor_console
