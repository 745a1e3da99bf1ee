// The DOS image as a file, and the DOS deliverables as sfxtool reads them; neither needs DOSBox.
// The image must carry what DOS's loader and the binder rely on: an MZ header giving the file's
// own size, no relocations, CS = SS = the PSP's segment (FFF0h relative to the load module), IP
// 0100h, the stack inside the program's part of its 64 KB segment with the work area and both
// buffers behind it; and the binding block of the Linux image, unbound, exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "archive/archive_format.h"
#include "decoders/method10.h"
#include "packer/binder.h"
#include "tests/support/deliverable.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::uint16_t u16_at(const Bytes& file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
}

const char* const DELIVERABLES[] = {"QAV72EXE", "QAV72TXT", "QAV72DOC",
                                    "QAV72UTL", "QAV72CON", "QAV7MRK"};

}  // namespace

TEST(DosImage, HeaderAndBindingBlockAreWhatTheLoaderAndTheBinderNeed) {
  const Bytes image = read_file_bytes(SFX_DOS_IMAGE_PATH);
  ASSERT_GE(image.size(), 32u);
  EXPECT_EQ(mz_image_size(image), image.size());
  EXPECT_EQ(u16_at(image, 0x06), 0) << "relocations";
  EXPECT_EQ(u16_at(image, 0x08), 2) << "header paragraphs";
  EXPECT_EQ(u16_at(image, 0x0E), 0xFFF0) << "SS";
  EXPECT_EQ(u16_at(image, 0x16), 0xFFF0) << "CS";
  EXPECT_EQ(u16_at(image, 0x14), 0x0100) << "IP";
  // The stack lies behind the load module (which follows the PSP), DOS is asked for the memory up
  // to its top, and the work area and both buffers fit between it and the end of the 64 KB
  // segment: a 4 KB input buffer, and an output buffer of at least 2.5 KB.
  const std::uint32_t stack_top = u16_at(image, 0x10);
  const std::uint32_t module_end = 0x100 + image.size() - 32;
  const std::uint32_t work_area = (method10_work_size() + 15u) / 16u * 16u;
  EXPECT_LE(stack_top + work_area + 4096u + 2560u, 0x10000u);
  EXPECT_GT(stack_top, module_end);
  EXPECT_GE(module_end + u16_at(image, 0x0A) * 16u, stack_top) << "paragraphs needed";

  const auto* tag = reinterpret_cast<const std::uint8_t*>(BINDING_TAG);
  const auto at = std::search(image.begin(), image.end(), tag, tag + BINDING_TAG_SIZE);
  ASSERT_NE(at, image.end());
  EXPECT_EQ(std::search(at + 1, image.end(), tag, tag + BINDING_TAG_SIZE), image.end());
  BindingBlock block;
  ASSERT_GE(static_cast<std::size_t>(image.end() - at), sizeof block);
  std::copy(at, at + sizeof block, reinterpret_cast<std::uint8_t*>(&block));
  EXPECT_EQ(block.archive_offset, UNBOUND_ARCHIVE_OFFSET);
  EXPECT_EQ(std::string(block.self_name, SELF_NAME_SIZE), std::string(SELF_NAME_SIZE, '\0'));
}

// sfxtool lists, tests and extracts each DOS deliverable, giving back the files it was made of.
TEST(DosDeliverables, SfxtoolListsTestsAndExtractsThem) {
  const std::string dir = test_paths::binary_dir() + "/deliverables";
  const std::string sfxtool = test_paths::binary_dir() + "/bin/sfxtool";
  const std::uintmax_t image_size = fs::file_size(SFX_DOS_IMAGE_PATH);
  for (const char* name : DELIVERABLES) {
    const std::string file = dir + "/dos/" + name + ".EXE";
    const Container container = recognise_container(read_file_bytes(file));
    EXPECT_EQ(container.archive_offset, image_size) << name;
    EXPECT_EQ(container.self_name, std::string(name) + ".EXE");

    const ProcessResult listed = run_process({sfxtool, "list", file});
    EXPECT_EQ(listed.exit_code, 0) << name << listed.err;
    EXPECT_NE(listed.out.find("archive at offset " + std::to_string(image_size)), std::string::npos)
        << listed.out;
    const ProcessResult tested = run_process({sfxtool, "test", file});
    EXPECT_EQ(tested.exit_code, 0) << name << tested.out << tested.err;
    TempDir out;
    const ProcessResult extracted = run_process({sfxtool, "extract", file, "-d", out.path()});
    ASSERT_EQ(extracted.exit_code, 0) << name << extracted.err;
    const std::string content = dir + "/content/" + name;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(content)) {
      const std::string member = entry.path().filename().string();
      EXPECT_EQ(read_file_bytes(out / member), read_file_bytes(entry.path())) << name << member;
      ++count;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), count);
  }
}

namespace {

// The address of a symbol in the DOS image's linker map (its line ends with the name), or -1.
long map_symbol(const std::string& map, const std::string& symbol) {
  std::ifstream in(map);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 5 && words.back() == symbol) return std::stol(words[0], nullptr, 16);
  }
  return -1;
}

std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

// The image is 386 code, but until its CPU test has passed it must run on any processor from the
// 8086 on: from the entry point to dos_cpu_checked, 8086 instructions alone (no 66h or 67h prefix,
// no 0Fh opcode, no 186 form such as a pushed immediate), each jump landing inside that code or at
// its end. objdump disassembles the file as 8086 code.
TEST(DosImage, EntryCodeRunsOnAn8086UntilItsCpuTestHasPassed) {
  const std::string map = fs::path(SFX_DOS_IMAGE_PATH).replace_extension(".MAP").string();
  const long start = map_symbol(map, "_start");
  const long passed = map_symbol(map, "dos_cpu_checked");
  ASSERT_EQ(start, 0x100) << map;
  ASSERT_GT(passed, start) << map;
  const std::string objdump = program_on_path("objdump");
  ASSERT_NE(objdump, "") << "objdump (binutils) is not on PATH";
  // File offset 32 (behind the MZ header) is offset 0100h of the program's segment.
  const ProcessResult listing =
      run_process({objdump, "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0xE0",
                   "--start-address=" + std::to_string(start),
                   "--stop-address=" + std::to_string(passed), SFX_DOS_IMAGE_PATH});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;

  static const std::set<std::string> EIGHTY_EIGHTY_SIX = {
      "pushf", "popf", "push", "pop", "mov", "and", "or", "xor", "cmp", "test",
      "add",   "sub",  "inc",  "dec", "int", "cld", "je", "jne", "jmp"};
  std::istringstream lines(listing.out);
  int instructions = 0;
  for (std::string line; std::getline(lines, line);) {
    // "     111:\t74 10                \tje     0x123"
    const std::size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::istringstream fields(line.substr(tab + 2));
    std::string bytes;
    std::getline(fields, bytes, '\t');
    std::string mnemonic;
    std::string operands;
    fields >> mnemonic;
    std::getline(fields, operands);
    ++instructions;
    EXPECT_NE(bytes.substr(0, 2), "66") << line;
    EXPECT_NE(bytes.substr(0, 2), "67") << line;
    EXPECT_NE(bytes.substr(0, 2), "0f") << line;
    EXPECT_EQ(EIGHTY_EIGHTY_SIX.count(mnemonic), 1u) << line;
    if (mnemonic == "push") {
      EXPECT_EQ(operands.find('$'), std::string::npos) << line;
    }
    if (mnemonic[0] == 'j') {
      const long target = std::stol(operands, nullptr, 16);
      EXPECT_GE(target, start) << line;
      EXPECT_LE(target, passed) << line;
    }
  }
  EXPECT_GT(instructions, 10) << listing.out;
}
