// The build's sample content packed by the method 11 encoder and decoded in every manner: whole,
// one byte per call, and through the transfer loop's smallest windows, with the fast loop and the
// byte-wise machine agreeing call by call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/method11_encoder.h"
#include "tests/support/method11_stream.h"
#include "tests/support/sample_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ContentCase {
  const char* name;
  const char* deliverable;  // whose member files are joined
  std::size_t limit;
};

class Method11Content : public ::testing::TestWithParam<ContentCase> {};

TEST_P(Method11Content, DecodesInEverySplit) {
  const ContentCase& c = GetParam();
  const Bytes original = sample_data({c.deliverable}, c.limit);
  ASSERT_EQ(original.size(), c.limit);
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

INSTANTIATE_TEST_SUITE_P(Samples, Method11Content,
                         ::testing::Values(ContentCase{"prose", "QAV72TXT", 100'000},
                                           ContentCase{"programs", "QAV72EXE", 64'000},
                                           ContentCase{"documents", "QAV72DOC", 100'000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
