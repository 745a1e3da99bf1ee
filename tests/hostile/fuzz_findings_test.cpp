// Faults the fuzz targets found, each pinned by the smallest input that shows it.
#include <gtest/gtest.h>

#include <vector>

#include "decoders/method11.h"
#include "tests/support/method11_stream.h"

namespace {

// A match of damaged data (longer than 60 bytes) passes the room test in one call; its low
// distance bits lie in the next input byte, and the next call's window is smaller than the match.
// The call must wait for a window that takes the match, as it does at the room test, rather than
// end the member: the output may not depend on the windows offered.
TEST(FuzzFindings, Method11LongMatchResumedInASmallWindowWaits) {
  const m11test::Stream stream =
      m11test::random_stream(m11test::code_table(m11test::long_match_codes()), 20000, 11, 255);
  const m11test::Decoded whole =
      m11test::decode(stream.bytes(), m11test::fixed(65535), m11test::fixed(65535));
  ASSERT_TRUE(whole.finished);
  ASSERT_EQ(whole.output, stream.expected());
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const m11test::Decoded split = m11test::decode(
        stream.bytes(), m11test::random_sizes(1, 3, seed), m11test::random_sizes(61, 300, seed));
    EXPECT_TRUE(split.finished) << seed;
    EXPECT_TRUE(split.output == stream.expected()) << seed;
  }
}

}  // namespace
