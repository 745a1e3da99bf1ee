// The bash completion of sfxtool: sourced into bash and asked, as the shell asks it, for the words
// that may follow what has been typed.
#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/tools/sfxtool_run.h"

TEST(Completion, OffersCommandsOptionsAndValues) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  const std::string script = test_paths::source_dir() + "/tools/completion/sfxtool.bash";
  const std::pair<std::string, std::string> cases[] = {
      {"sfxtool e", "extract"},
      {"sfxtool l", "list"},
      {"sfxtool extract X.EXE --fl", "--flat"},
      {"sfxtool create --me", "--method"},
      {"sfxtool create --method 1", "10 11"},
      {"sfxtool test -", "-J --jobs -q --quiet -v --verbose --help"},
      {"sfxtool bind --for d", "dos"},
  };
  for (const auto& [typed, offered] : cases) {
    // The words typed, the last one being completed (possibly empty).
    const ProcessResult r = run_process(
        {"/bin/bash", "-c",
         "source '" + script + "'; COMP_WORDS=(" + typed +
             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _sfxtool; echo \"${COMPREPLY[*]}\""});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, offered + "\n") << typed;
  }
}
