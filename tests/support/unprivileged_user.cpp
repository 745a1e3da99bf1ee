// Linked into the suites that also run as an ordinary user: with SFX_TEST_UNPRIVILEGED set, a
// test process of root's gives up root for the fixed user and group 65534 before its first test,
// so that the paths only an ordinary user takes (no linking of a descriptor, the owner rules of a
// sticky directory, refusals by permission) run in every suite run. A process that is no root's
// runs as an ordinary user already: its tests are skipped with one line, as the normal run has
// them.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr uid_t USER = 65534;
constexpr gid_t GROUP = 65534;

class UnprivilegedUser : public testing::Environment {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the normal run is the unprivileged one";
    // Groups first: once the user is no longer root, nothing else may change.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(GROUP, GROUP, GROUP), 0);
    ASSERT_EQ(::setresuid(USER, USER, USER), 0);
  }
};

[[maybe_unused]] const bool registered =
    std::getenv("SFX_TEST_UNPRIVILEGED") != nullptr &&
    testing::AddGlobalTestEnvironment(new UnprivilegedUser) != nullptr;

}  // namespace
