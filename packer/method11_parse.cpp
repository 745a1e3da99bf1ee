// Method 11 parsing: a hash-chain match finder over the member's bytes behind POSITION_BIAS spaces,
// and three parsers on top of it (greedy, lazy, and an iterated shortest-path parse).
#include "packer/method11_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "packer/method11_code.h"
#include "packer/method11_format.h"

namespace method11 {
namespace {

constexpr int HASH_BITS = 15;
constexpr std::uint32_t NO_POSITION = std::numeric_limits<std::uint32_t>::max();
// Twice the window, so a link is never overwritten while its position can still be reached.
constexpr std::uint32_t CHAIN_MASK = 2 * WINDOW_SIZE - 1;

struct Match {
  int length = 0;  // 0 when there is none
  int distance = 0;
};

// Bits of the distance part of a match at `position` (the high part's code plus the low bits).
int distance_bits(int distance, std::size_t position) {
  const int n = low_bit_count(position);
  return DISTANCE_PREFIX_CODE[static_cast<std::size_t>((distance - 1) >> n)].length + n;
}

// The member's bytes behind the spaces, with hash chains over every 4-byte string and, for
// matches of 3 bytes, the last position of each 3-byte string's hash: a match of 4 bytes or more
// is always on its chain, and of the 3-byte matches only the nearest counts (a farther one is
// never shorter nor cheaper). Chains of 4-byte strings hold far fewer candidates that fail to
// match than those of 3-byte strings. Positions are buffer indices, that is output positions;
// positions must be inserted in order.
class MatchFinder {
 public:
  MatchFinder(std::span<const std::uint8_t> input, int max_chain)
      : data_(POSITION_BIAS + input.size() + 8, 0),
        end_(POSITION_BIAS + input.size()),
        max_chain_(max_chain) {
    std::fill_n(data_.begin(), POSITION_BIAS, std::uint8_t{' '});
    if (!input.empty()) std::memcpy(data_.data() + POSITION_BIAS, input.data(), input.size());
    insert_up_to(POSITION_BIAS);
  }

  std::size_t end() const { return end_; }
  std::uint8_t byte(std::size_t position) const { return data_[position]; }

  // Enters every position below `position` into the chains.
  void insert_up_to(std::size_t position) {
    const std::size_t last = std::min(position, end_ >= 2 ? end_ - 2 : 0);
    for (; inserted_ < last; ++inserted_) {
      const std::uint32_t h = hash4(inserted_);
      chain_[inserted_ & CHAIN_MASK] = head_[h];
      head_[h] = static_cast<std::uint32_t>(inserted_);
      head3_[hash3(inserted_)] = static_cast<std::uint32_t>(inserted_);
    }
    inserted_ = std::max(inserted_, position);
  }

  // The longest match at `position` (inserted up to it), the nearest among equally long ones;
  // the search stops at the first match of `nice_length` bytes.
  Match longest(std::size_t position, int nice_length) const {
    Match best;
    const int limit = length_limit(position);
    if (limit < MIN_MATCH) return best;
    int best_length = MIN_MATCH - 1;
    const std::size_t reach = reach_of(position);
    const Match three = nearest_three(position, limit, reach);
    if (three.length != 0) {
      best = three;
      best_length = three.length;
      if (best_length >= nice_length) return best;
    }
    std::uint32_t candidate = head_[hash4(position)];
    for (int chain = max_chain_; candidate != NO_POSITION && chain > 0; --chain) {
      const std::size_t distance = position - candidate;
      if (distance > reach) break;
      if (data_[candidate + static_cast<std::size_t>(best_length)] ==
          data_[position + static_cast<std::size_t>(best_length)]) {
        const int length = match_length(candidate, position, limit);
        if (length > best_length) {
          best_length = length;
          best = {length, static_cast<int>(distance)};
          if (length >= nice_length) break;
        }
      }
      candidate = chain_[candidate & CHAIN_MASK];
    }
    return best;
  }

  // Every match at `position` that is longer than all nearer ones, nearest first, at most
  // `capacity` of them (past that the longest replaces the last kept). Returns the count.
  int improving(std::size_t position, Match* out, int capacity) const {
    const int limit = length_limit(position);
    if (limit < MIN_MATCH) return 0;
    int count = 0;
    int best_length = MIN_MATCH - 1;
    const std::size_t reach = reach_of(position);
    const Match three = nearest_three(position, limit, reach);
    if (three.length != 0) {
      best_length = three.length;
      out[count++] = three;
      if (best_length >= limit) return count;
    }
    std::uint32_t candidate = head_[hash4(position)];
    for (int chain = max_chain_; candidate != NO_POSITION && chain > 0; --chain) {
      const std::size_t distance = position - candidate;
      if (distance > reach) break;
      if (data_[candidate + static_cast<std::size_t>(best_length)] ==
          data_[position + static_cast<std::size_t>(best_length)]) {
        const int length = match_length(candidate, position, limit);
        if (length > best_length) {
          best_length = length;
          if (count == capacity) --count;
          out[count++] = {length, static_cast<int>(distance)};
          if (length >= limit) break;
        }
      }
      candidate = chain_[candidate & CHAIN_MASK];
    }
    return count;
  }

 private:
  std::uint32_t hash3(std::size_t position) const {
    const std::uint32_t v = data_[position] | (std::uint32_t{data_[position + 1]} << 8) |
                            (std::uint32_t{data_[position + 2]} << 16);
    return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
  }
  std::uint32_t hash4(std::size_t position) const {
    std::uint32_t v;
    std::memcpy(&v, data_.data() + position, sizeof v);
    return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
  }

  // The match at the last position whose 3-byte string has the hash of the one at `position`,
  // when it lies within reach and matches at least 3 bytes; else none.
  Match nearest_three(std::size_t position, int limit, std::size_t reach) const {
    const std::uint32_t candidate = head3_[hash3(position)];
    if (candidate == NO_POSITION || position - candidate > reach) return {};
    const int length = match_length(candidate, position, limit);
    if (length < MIN_MATCH) return {};
    return {length, static_cast<int>(position - candidate)};
  }

  int length_limit(std::size_t position) const {
    return static_cast<int>(std::min<std::size_t>(MAX_MATCH, end_ - position));
  }

  // Farthest source: the distance code's limit, and never before the spaces.
  static std::size_t reach_of(std::size_t position) {
    return std::min<std::size_t>(static_cast<std::size_t>(max_distance(position)), position);
  }

  // Common length of the strings at `source` and `position`, at most `limit`. The buffer has 8
  // spare bytes at its end, so whole words can be compared.
  int match_length(std::size_t source, std::size_t position, int limit) const {
    int length = 0;
    while (length < limit) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, data_.data() + source + static_cast<std::size_t>(length), 8);
      std::memcpy(&b, data_.data() + position + static_cast<std::size_t>(length), 8);
      const std::uint64_t difference = a ^ b;
      if (difference != 0) {
        length += std::countr_zero(difference) / 8;
        break;
      }
      length += 8;
    }
    return std::min(length, limit);
  }

  std::vector<std::uint8_t> data_;
  std::size_t end_;
  int max_chain_;
  std::size_t inserted_ = 0;
  std::vector<std::uint32_t> head_ =
      std::vector<std::uint32_t>(std::size_t{1} << HASH_BITS, NO_POSITION);
  std::vector<std::uint32_t> head3_ =
      std::vector<std::uint32_t>(std::size_t{1} << HASH_BITS, NO_POSITION);
  std::vector<std::uint32_t> chain_ = std::vector<std::uint32_t>(CHAIN_MASK + 1, NO_POSITION);
};

// Collects steps into sequences.
class SequenceBuilder {
 public:
  void literal(std::uint32_t count = 1) { literals_ += count; }
  void match(int length, int distance) {
    sequences_.push_back(
        {literals_, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
    literals_ = 0;
  }
  std::vector<Sequence> finish() {
    if (literals_ != 0) sequences_.push_back({literals_, 0, 0});
    literals_ = 0;
    return std::move(sequences_);
  }

 private:
  std::vector<Sequence> sequences_;
  std::uint32_t literals_ = 0;
};

// A 3-byte match whose distance costs this many bits or more saves nothing over three literals in
// typical data; the greedy and lazy parsers leave such matches alone.
constexpr int FAR_MATCH_BITS = 13;

bool worth_taking(const Match& match, std::size_t position) {
  if (match.length < MIN_MATCH) return false;
  return match.length > MIN_MATCH || distance_bits(match.distance, position) < FAR_MATCH_BITS;
}

// Takes the longest match found at each position, searching short chains.
std::vector<Sequence> parse_greedy(std::span<const std::uint8_t> input) {
  MatchFinder finder(input, 8);
  SequenceBuilder out;
  std::size_t position = POSITION_BIAS;
  while (position < finder.end()) {
    finder.insert_up_to(position);
    const Match match = finder.longest(position, 24);
    if (worth_taking(match, position)) {
      out.match(match.length, match.distance);
      position += static_cast<std::size_t>(match.length);
    } else {
      out.literal();
      ++position;
    }
  }
  return out.finish();
}

// Takes a match only when the match one byte later is no longer.
std::vector<Sequence> parse_lazy(std::span<const std::uint8_t> input) {
  constexpr int NICE_LENGTH = 60;
  constexpr int TAKE_AT_ONCE = 32;  // a match this long is taken without looking one byte on
  MatchFinder finder(input, 128);
  SequenceBuilder out;
  std::size_t position = POSITION_BIAS;
  Match pending;  // the match at position - 1, when that byte is still open
  bool open = false;
  while (position < finder.end()) {
    finder.insert_up_to(position);
    Match match;
    if (!open || pending.length < TAKE_AT_ONCE) {
      match = finder.longest(position, NICE_LENGTH);
      if (!worth_taking(match, position)) match = {};
    }
    if (open && pending.length >= MIN_MATCH && match.length <= pending.length) {
      out.match(pending.length, pending.distance);
      position += static_cast<std::size_t>(pending.length) - 1;
      open = false;
      continue;
    }
    if (open) out.literal();
    pending = match;
    open = true;
    ++position;
  }
  if (open) out.literal();
  return out.finish();
}

// Symbol prices for the shortest-path parse, in 1/16 bit.
struct Prices {
  std::array<std::uint32_t, SYMBOL_COUNT> symbol{};
};

constexpr std::uint32_t PRICE_UNIT = 16;

// Prices from the code the counts would get, plus each symbol's share of its two table entries
// (about 20 bits for the leaf and its pair), which steers the parse away from symbols used only a
// few times. A symbol without a leaf is priced a little above the longest code, plus those entries.
Prices prices_for(const std::array<std::uint64_t, SYMBOL_COUNT>& counts) {
  constexpr std::uint32_t TABLE_PRICE = 20 * PRICE_UNIT;
  const std::array<std::uint8_t, SYMBOL_COUNT> lengths = symbol_code_lengths(counts);
  const std::uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
  Prices prices;
  for (std::size_t s = 0; s < SYMBOL_COUNT; ++s) {
    prices.symbol[s] =
        lengths[s] != 0 && counts[s] != 0
            ? lengths[s] * PRICE_UNIT + static_cast<std::uint32_t>(TABLE_PRICE / counts[s])
            : (longest + 2) * PRICE_UNIT + TABLE_PRICE;
  }
  return prices;
}

// Shortest-path parse, block by block: a block's matches are found once, and the block is then
// parsed `passes` times, each pass priced by the symbol counts of the member as the parse stands
// (the blocks before in their final parse, this block in its previous one, the blocks after in the
// starting parse). A member of one block gets the same parse as from passes over the whole member.
class OptimalParser {
 public:
  static constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;
  static constexpr int MAX_CHAIN = 512;
  static constexpr int MATCHES_PER_POSITION = 24;

  explicit OptimalParser(std::span<const std::uint8_t> input)
      : input_(input), finder_(input, MAX_CHAIN) {}

  std::vector<Sequence> run(const std::vector<Sequence>& start, int passes) {
    using Counts = std::array<std::uint64_t, SYMBOL_COUNT>;
    Counts counts = count_symbols(input_, start);
    SequenceBuilder out;
    std::size_t next = 0;  // the first sequence of `start` not yet counted to a block
    std::size_t start_at = POSITION_BIAS;  // where that sequence begins
    for (std::size_t begin = POSITION_BIAS; begin < finder_.end(); begin += BLOCK_SIZE) {
      const std::size_t end = std::min(begin + BLOCK_SIZE, finder_.end());
      // The block's share of the starting parse: the sequences that begin in it.
      Counts block{};
      for (; next < start.size() && start_at < end; ++next) {
        const Sequence& s = start[next];
        count_sequence(s, start_at, block);
        start_at += s.literals + s.length;
      }
      find_matches(begin, end);
      std::vector<Match> path;
      for (int pass = 0; pass < passes; ++pass) {
        const Prices prices = prices_for(counts);
        path = shortest_path(begin, end, prices);
        Counts parsed{};
        std::size_t at = begin;
        for (const Match& step : path) {
          ++parsed[step.distance == 0 ? finder_.byte(at)
                                      : static_cast<std::size_t>(match_symbol(step.length))];
          at += static_cast<std::size_t>(step.length);
        }
        for (std::size_t k = 0; k < SYMBOL_COUNT; ++k) counts[k] = counts[k] - block[k] + parsed[k];
        block = parsed;
      }
      for (const Match& step : path) {
        if (step.distance == 0) {
          out.literal();
        } else {
          out.match(step.length, step.distance);
        }
      }
    }
    return out.finish();
  }

 private:
  // Adds the symbols of a sequence that begins at `position` (a buffer index) to counts.
  void count_sequence(const Sequence& s, std::size_t position,
                      std::array<std::uint64_t, SYMBOL_COUNT>& counts) const {
    for (std::uint32_t i = 0; i < s.literals; ++i) ++counts[finder_.byte(position + i)];
    if (s.length != 0) ++counts[static_cast<std::size_t>(match_symbol(s.length))];
  }

  // For every position of [begin, end): its improving matches. A position inside a match of the
  // longest length gets only the rest of that match, which saves searching long runs.
  void find_matches(std::size_t begin, std::size_t end) {
    first_match_.assign(end - begin + 1, 0);
    matches_.clear();
    std::array<Match, MATCHES_PER_POSITION> found;
    std::size_t inherit_until = 0;
    Match inherited;
    for (std::size_t position = begin; position < end; ++position) {
      first_match_[position - begin] = static_cast<std::uint32_t>(matches_.size());
      finder_.insert_up_to(position);
      if (position < inherit_until) {
        const int rest = static_cast<int>(inherit_until - position);
        if (rest >= MIN_MATCH) matches_.push_back({rest, inherited.distance});
        continue;
      }
      const int count = finder_.improving(position, found.data(), MATCHES_PER_POSITION);
      matches_.insert(matches_.end(), found.begin(), found.begin() + count);
      if (count > 0 && found[static_cast<std::size_t>(count) - 1].length == MAX_MATCH) {
        inherited = found[static_cast<std::size_t>(count) - 1];
        inherit_until = position + MAX_MATCH;
      }
    }
    first_match_[end - begin] = static_cast<std::uint32_t>(matches_.size());
  }

  // The cheapest steps through [begin, end) under the prices, in order: literals as length 1
  // with distance 0.
  std::vector<Match> shortest_path(std::size_t begin, std::size_t end, const Prices& prices) {
    const std::size_t size = end - begin;
    cost_.assign(size + 1, std::numeric_limits<std::uint32_t>::max());
    step_.assign(size + 1, Match{});
    cost_[0] = 0;
    for (std::size_t at = 0; at < size; ++at) {
      const std::size_t position = begin + at;
      const std::uint32_t base = cost_[at];
      const std::uint32_t literal = base + prices.symbol[finder_.byte(position)];
      if (literal < cost_[at + 1]) {
        cost_[at + 1] = literal;
        step_[at + 1] = {1, 0};
      }
      const int room = static_cast<int>(std::min<std::size_t>(MAX_MATCH, size - at));
      int shorter = MIN_MATCH - 1;
      for (std::uint32_t m = first_match_[at]; m < first_match_[at + 1] && shorter < room; ++m) {
        const Match& match = matches_[m];
        const std::uint32_t distance_price =
            static_cast<std::uint32_t>(distance_bits(match.distance, position)) * PRICE_UNIT;
        const int longest = std::min(match.length, room);
        for (int length = shorter + 1; length <= longest; ++length) {
          const std::uint32_t price =
              base + distance_price + prices.symbol[static_cast<std::size_t>(match_symbol(length))];
          const std::size_t to = at + static_cast<std::size_t>(length);
          if (price < cost_[to]) {
            cost_[to] = price;
            step_[to] = {length, match.distance};
          }
        }
        shorter = longest;
      }
    }
    std::vector<Match> path;
    for (std::size_t at = size; at > 0; at -= static_cast<std::size_t>(step_[at].length)) {
      path.push_back(step_[at]);
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  std::span<const std::uint8_t> input_;
  MatchFinder finder_;
  std::vector<std::uint32_t> first_match_;
  std::vector<Match> matches_;
  std::vector<std::uint32_t> cost_;
  std::vector<Match> step_;
};

}  // namespace

std::array<std::uint64_t, SYMBOL_COUNT> count_symbols(std::span<const std::uint8_t> input,
                                                      const std::vector<Sequence>& sequences) {
  std::array<std::uint64_t, SYMBOL_COUNT> counts{};
  std::size_t at = 0;
  for (const Sequence& s : sequences) {
    for (std::uint32_t i = 0; i < s.literals; ++i) ++counts[input[at + i]];
    at += s.literals;
    if (s.length != 0) {
      ++counts[static_cast<std::size_t>(match_symbol(s.length))];
      at += s.length;
    }
  }
  ++counts[END_SYMBOL];
  return counts;
}

std::vector<Sequence> parse(std::span<const std::uint8_t> input, ParseMode mode) {
  switch (mode) {
    case ParseMode::greedy:
      return parse_greedy(input);
    case ParseMode::lazy:
      return parse_lazy(input);
    case ParseMode::optimal:
      break;
  }
  // One pass priced by the greedy parse: on 30 MB of text or binaries a second pass, a lazy start
  // or four passes save about 0.01% and cost 15% to 30% more time.
  OptimalParser parser(input);
  return parser.run(parse_greedy(input), 1);
}

}  // namespace method11
