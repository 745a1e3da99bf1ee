// Arguments of this host as the DOS command tail: host paths become DOS paths, switch words stay,
// '/' becomes '\' in target words, and words the tail cannot carry are refused.
#include "platform/linux/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

struct Tail {
  bool ok;
  std::string text;
  std::string refused;
};

Tail tail_of(const std::vector<std::string>& words) {
  std::vector<const char*> args;
  for (const std::string& w : words) args.push_back(w.c_str());
  char tail[command_line::TAIL_LIMIT + 1];
  std::size_t length = 99;
  command_line::Refusal why;
  const bool ok =
      command_line::make_tail(static_cast<int>(args.size()), args.data(), tail, length, why);
  return {ok, std::string(tail, length), ok ? "" : why.word};
}

std::string dos_form(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

TEST(CommandLine, WordsBecomeTheTailTheParseReads) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  const std::string existing = dir / "out";
  const std::string fresh = dir / "new/deeper";  // its top-level directory exists
  const struct {
    std::vector<std::string> words;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"/W", "/p", "/Nothing", "/W/P", "/p/n/", "/"}, " /W /p /Nothing /W/P /p/n/ /"},
      {{"/zz-no-such-dir"}, " /zz-no-such-dir"},  // one segment, no such directory: a switch
      // A further slash makes a path, wherever it leads.
      {{"/zz-no-such-top/out"}, " \\zz-no-such-top\\out"},
      {{"/Nfoo/bar", "/w/tmp"}, " \\Nfoo\\bar \\w\\tmp"},
      // The root directory in any spelling is read as a lone slash.
      {{"//"}, " /"},
      {{"/."}, " /"},
      {{"/./"}, " /"},
      {{"/tmp/.."}, " /"},
      {{"/zz-no-such-top/../.."}, " /"},
      {{"/tmp"}, " \\tmp"},
      {{existing}, " " + dos_form(existing)},
      {{existing + "/"}, " " + dos_form(existing) + "\\"},
      {{fresh}, " " + dos_form(fresh)},
      {{"/W", "out/a", "C:\\DOS"}, " /W out\\a C:\\DOS"},
      {{"M\xC3\xBC"
        "LLER"},
       " M\x81LLER"},  // code page 437
  };
  for (const auto& c : cases) {
    const Tail t = tail_of(c.words);
    EXPECT_TRUE(t.ok) << c.tail;
    EXPECT_EQ(t.text, c.tail);
  }
}

// A directory that is the root under another name (a link to it) is the root as well.
TEST(CommandLine, ALinkToTheRootIsTheRoot) {
  TempDir dir;
  std::filesystem::create_directory_symlink("/", dir / "root");
  EXPECT_EQ(tail_of({dir / "root"}).text, " /");
  EXPECT_EQ(tail_of({dir / "root/tmp"}).text, " " + dos_form(dir / "root/tmp"));
}

TEST(CommandLine, WordsTheTailCannotCarryAreRefused) {
  const std::string longest(125, 'x');  // with its leading space: 126 characters
  EXPECT_TRUE(tail_of({longest}).ok);
  const struct {
    std::vector<std::string> words;
    std::string refused;
  } cases[] = {
      {{"/W", "dir with space"}, "dir with space"},
      {{"tab\there"}, "tab\there"},
      {{"esc\x1B[2J"}, "esc\x1B[2J"},
      {{"out\xE6\x97\xA5\xE6\x9C\xAC"}, "out\xE6\x97\xA5\xE6\x9C\xAC"},  // no such characters
      {{"bad\xFFutf8"}, "bad\xFFutf8"},
      {{"OUT", ""}, ""},
      {{longest + "x"}, longest + "x"},
      {{"/W", longest}, longest},
  };
  for (const auto& c : cases) {
    const Tail t = tail_of(c.words);
    EXPECT_FALSE(t.ok) << c.refused;
    EXPECT_EQ(t.refused, c.refused);
    EXPECT_EQ(t.text, "");
  }
}

}  // namespace
