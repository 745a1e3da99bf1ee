// Method 10 with a full dictionary, set up directly in the work area: the longest chain the
// dictionary can hold (every entry behind another: a string the size of the string stack), the
// same chain closed into a loop, and strings without markers into windows that are all but full,
// where the fast loop hands the rest of a string to the careful delivery. The fast form must give
// what the plain machine gives, byte for byte, and leave the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoders/method10.h"
#include "tests/support/method10_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decode = bool (*)(const std::uint8_t*, std::uint16_t&, std::uint8_t*, std::uint16_t&, void*,
                        std::uint16_t);

// A full dictionary in the plain layout (every one of the last 500 codes a reference, 13-bit
// codes), its entries one chain: entry 1 is 'a' and a byte, entry k entry k-1 and a byte (never
// the marker), so that entry k stands for k + 1 bytes.
std::vector<std::uint8_t> full_dictionary() {
  std::vector<std::uint8_t> work(WORK_AREA_SIZE, 0);
  method10_init(work.data());
  Method10State& st = *reinterpret_cast<Method10State*>(work.data());
  st.entry_count = MAX_ENTRIES;
  st.code_width = MAX_CODE_WIDTH;
  st.width_limit = (1u << MAX_CODE_WIDTH) - 256;  // the plain layout's fields: entries + 256
  st.flagged_layout = 0;
  st.previous_code = -1 - 'z';
  st.reference_count = CODE_HISTORY_SIZE;
  for (std::uint8_t& h : st.code_history) h = 1;
  for (unsigned k = 1; k <= MAX_ENTRIES; ++k) {
    st.entry_prefix[k] = k == 1 ? -1 - 'a' : static_cast<int>(k - 1);
    st.entry_suffix[k] = static_cast<std::uint8_t>('b' + k % 23);
    st.use_counter[k] = 4;
  }
  return work;
}

Bytes string_of(unsigned entry) {
  Bytes s = {'a'};
  for (unsigned k = 1; k <= entry; ++k) s.push_back(static_cast<std::uint8_t>('b' + k % 23));
  return s;
}

// Codes of the plain layout with a full dictionary: 13-bit fields, entry e as e + 256.
Bytes plain_codes(const std::vector<unsigned>& entries, bool end) {
  Method10Stream s;
  for (unsigned e : entries) s.bits(e + 256, MAX_CODE_WIDTH);
  if (end) s.bits(256, MAX_CODE_WIDTH);
  Bytes packed = s.packed();
  packed.resize(packed.size() + 16, 0);  // room for the fast loop's whole-code loads
  return packed;
}

struct Result {
  Bytes output;
  bool finished = false;
  std::vector<std::uint8_t> work;
};

// Decodes packed in calls of the given windows (the last one repeated) until the member ends or
// a call makes no progress.
Result decode(Decode form, std::vector<std::uint8_t> work, const Bytes& packed,
              const std::vector<std::uint16_t>& windows) {
  Result r;
  std::size_t at = 0;
  for (std::size_t call = 0;; ++call) {
    const std::uint16_t window = windows[call < windows.size() ? call : windows.size() - 1];
    Bytes out(window, 0xEE);
    std::uint16_t consumed = static_cast<std::uint16_t>(packed.size() - at);
    std::uint16_t produced = window;
    const bool final = true;
    r.finished = form(packed.data() + at, consumed, out.data(), produced, work.data(), final);
    at += consumed;
    r.output.insert(r.output.end(), out.begin(), out.begin() + produced);
    if (r.finished || (consumed == 0 && produced == 0) || call > 100000) break;
  }
  r.work = std::move(work);
  return r;
}

// The fast form against the plain machine: the same output and state. Each code's update puts a
// new entry into a reclaimed slot, so only the first code's string is the chain as set up.
void expect_alike(const Bytes& packed, const std::vector<std::uint16_t>& windows,
                  const Bytes& first_string) {
  const Result fast = decode(method10_decode, full_dictionary(), packed, windows);
  const Result plain = decode(method10_decode_plain, full_dictionary(), packed, windows);
  EXPECT_TRUE(fast.finished);
  EXPECT_TRUE(plain.finished);
  EXPECT_EQ(fast.output, plain.output);
  EXPECT_EQ(fast.work, plain.work);
  ASSERT_GE(fast.output.size(), first_string.size());
  EXPECT_TRUE(std::equal(first_string.begin(), first_string.end(), fast.output.begin()));
}

TEST(Method10FullDictionary, TheLongestChainIsAWholeString) {
  // Entry 7935 walks 7935 entries to its root: the string stack's whole size.
  const Bytes expected = string_of(MAX_ENTRIES);
  ASSERT_EQ(expected.size(), STRING_STACK_SIZE);
  expect_alike(plain_codes({MAX_ENTRIES, 20}, true), {65535}, expected);
}

TEST(Method10FullDictionary, AChainLoopingThroughTheWholeDictionaryEndsTheMember) {
  std::vector<std::uint8_t> work = full_dictionary();
  auto& st = *reinterpret_cast<Method10State*>(work.data());
  st.entry_prefix[1] = static_cast<std::int16_t>(MAX_ENTRIES);
  const Bytes packed = plain_codes({20, MAX_ENTRIES, 20}, true);
  for (const Decode form : {method10_decode, method10_decode_plain}) {
    const Result r = decode(form, work, packed, {65535});
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.output.empty()) << "the first code's chain loops as well";
  }
}

TEST(Method10FullDictionary, PlainStringsIntoWindowsThatAreAllButFull) {
  // Strings of 9 to 40 bytes, each window a few bytes short of the string or of a word.
  std::vector<unsigned> entries;
  for (unsigned e = 8; e < 40; ++e) entries.push_back(e);
  const Bytes packed = plain_codes(entries, true);
  for (std::uint16_t window = 9; window <= 48; ++window) {
    SCOPED_TRACE(window);
    expect_alike(packed, {window}, {});
    expect_alike(packed, {static_cast<std::uint16_t>(window + 3), window, 17}, {});
  }
}

}  // namespace
