// Fuzz target: the inspection reader against the extractor on the same bytes. The extractor's logic
// runs in this process on the archive, every member's file refused at its creation, with /W /P /N;
// the reader reads the same bytes, and the console it predicts from what it found (the members, the
// bytes each recovery scan skipped, the remarks, the stored paths, every warning, in order) must be
// the console the extractor showed, byte for byte, and the run must end with exit code 0, or 4
// when a member was not written.
//
// Input: one byte whose bit 0 chooses the smallest memory (1,024-byte input buffer) over the
// default (65,024 bytes), then the archive, bound at offset 0.
//
// The own file lies in SFX_FUZZ_WORK when that is set, else in memory where the machine has a
// file system there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/inspect/extractor_console.h"

namespace {

std::string* own_path = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "differential: %s\n", what.c_str());
  std::abort();
}

// Control bytes as \xNN, so that both consoles can be read in the report.
std::string visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

void remove_own() {
  if (own_path != nullptr) ::unlink(own_path->c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("SFX_FUZZ_WORK");
  if (base == nullptr) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  own_path = new std::string(std::string(base) + "/sfx-differential-" + std::to_string(::getpid()) +
                             ".EXE");
  std::atexit(remove_own);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const extractor_console::Memory memory =
      (data[0] & 1) != 0 ? extractor_console::SMALLEST_MEMORY : extractor_console::DEFAULT_MEMORY;
  const Bytes archive(data + 1, data + size);
  {
    FILE* f = std::fopen(own_path->c_str(), "wb");
    if (f == nullptr) fail("cannot write the own file " + *own_path);
    if (!archive.empty()) std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }

  int exit_code = -1;
  const std::string shown = extractor_console::run(*own_path, memory, exit_code);
  const ArchiveContents contents = extractor_console::read(archive);
  if (!extractor_console::exit_code_matches(contents, exit_code)) {
    fail("the extractor ended with exit code " + std::to_string(exit_code));
  }
  const std::string predicted = extractor_console::predicted(contents, memory);
  if (predicted != shown) {
    std::size_t at = 0;
    while (at < shown.size() && at < predicted.size() && shown[at] == predicted[at]) ++at;
    fail("the consoles differ from byte " + std::to_string(at) + "\n  extractor: " +
         visible(shown.substr(at, 200)) + "\n  reader:    " + visible(predicted.substr(at, 200)));
  }
  return 0;
}
