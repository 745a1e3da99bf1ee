// Files of this machine packed by the method 11 encoder and decoded in every manner: whole, one
// byte per call, and through the transfer loop's smallest windows, with the fast loop and the
// byte-wise machine agreeing call by call.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/method11_encoder.h"
#include "tests/support/method11_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FileCase {
  const char* name;
  const char* path;
  std::size_t limit;  // bytes taken from the start of the file
};

class Method11Files : public ::testing::TestWithParam<FileCase> {};

TEST_P(Method11Files, DecodeInEverySplit) {
  const FileCase& c = GetParam();
  std::ifstream in(c.path, std::ios::binary);
  Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (original.empty()) GTEST_SKIP() << c.path << " is not on this machine";
  if (original.size() > c.limit) original.resize(c.limit);
  const Bytes packed = method11_encode(original, METHOD11_BEST);

  const struct {
    const char* how;
    m11test::SizeSource chunks;
    m11test::SizeSource windows;
  } feeds[] = {
      {"whole", m11test::fixed(65024), m11test::fixed(4096)},
      {"one byte per call", m11test::fixed(1), m11test::fixed(61)},
      {"smallest buffers", m11test::fixed(1024), m11test::random_sizes(501, 1024, 3)},
      {"random", m11test::random_sizes(1, 3000, 4), m11test::random_sizes(61, 4096, 5)},
  };
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed.how);
    const m11test::Decoded decoded = m11test::decode_both(packed, feed.chunks, feed.windows);
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.consumed, packed.size());
    EXPECT_TRUE(decoded.output == original) << "output differs";
  }
}

INSTANTIATE_TEST_SUITE_P(ThisMachine, Method11Files,
                         ::testing::Values(FileCase{"license_text",
                                                    "/usr/share/common-licenses/GPL-3", 1u << 20},
                                           FileCase{"program", "/usr/bin/cmake", 96u << 10},
                                           FileCase{"header", "/usr/include/stdlib.h", 1u << 20}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
