// Building method 11 packed data for tests, and feeding it to the decoder as the transfer loop
// does.
#include "tests/support/method11_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <stdexcept>

#include "decoders/method11.h"

namespace m11test {

// The vector is built once, on the first call, and the reference stays good until the program
// ends. The index is the upper six bits of distance - 1, so there must be exactly 64 codes in this
// order: 1 + 3 + 8 + 12 + 24 + 16. In each string the leftmost digit goes out first.
const std::vector<std::string>& distance_prefix_rows() {
  static const std::vector<std::string> rows = [] {
    // Row by row: p 0; 1..3; 4..11; 12..23; 24..47; 48..63.
    const char* const table[] = {
        "000",
        "0100 0010 0011",
        "10000 01100 01010 01110 10001 01101 01011 01111",
        "101000 100100 101100 101010 100110 101110 101001 100101 101101 101011 100111 101111",
        ("1100000 1110000 1101000 1100100 1110100 1101100 1100010 1110010 1101010 1100110 "
         "1110110 1101110 1100001 1110001 1101001 1100101 1110101 1101101 1100011 1110011 "
         "1101011 1100111 1110111 1101111"),
        ("11110000 11111000 11110100 11111100 11110010 11111010 11110110 11111110 11110001 "
         "11111001 11110101 11111101 11110011 11111011 11110111 11111111"),
    };
    std::vector<std::string> codes;
    for (const char* row : table) {
      std::string text = row;
      std::size_t start = 0;
      // The last code of a row has no space behind it, so the end of the text serves as its stop;
      // start then lands one past the size and ends the loop.
      while (start < text.size()) {
        std::size_t stop = text.find(' ', start);
        if (stop == std::string::npos) stop = text.size();
        codes.push_back(text.substr(start, stop - start));
        start = stop + 1;
      }
    }
    return codes;
  }();
  return rows;
}

// ---- Codes and tables ------------------------------------------------------------------------

namespace {

// A node of the binary tree of codes. Children are indices into the vector and not pointers,
// because the vector moves its nodes as it grows. -1 means no child or no symbol.
struct TrieNode {
  int child[2] = {-1, -1};
  int symbol = -1;
};

}  // namespace

// Builds the tree of the codes, rejects sets that leave a bit sequence ambiguous or undefined,
// then flattens it into pairs. An entry below table_count is the index of another pair; any other
// is table_count plus a symbol. For 'a' = 0, 'b' = 10, 'c' = 11, table_count is 4 and the entries
// are 102, 103, 101, 0: pair 0 holds b and c, the root pair at 2 holds a and the link to pair 0.
CodeTable code_table(const SymbolCodes& codes) {
  std::vector<TrieNode> trie(1);
  for (const auto& [symbol, code] : codes) {
    int at = 0;
    for (char bit : code) {
      const int b = bit - '0';
      // Passing through a leaf means that an earlier code is the beginning of this one.
      if (trie[at].symbol >= 0) throw std::invalid_argument("code is not prefix-free");
      if (trie[at].child[b] < 0) {
        trie[at].child[b] = static_cast<int>(trie.size());
        trie.emplace_back();
      }
      at = trie[at].child[b];
    }
    // The opposite cases: the same code was given before, or this code is the beginning of an
    // earlier one and so ends at an inner node.
    if (trie[at].symbol >= 0 || trie[at].child[0] >= 0 || trie[at].child[1] >= 0) {
      throw std::invalid_argument("code is not prefix-free");
    }
    trie[at].symbol = static_cast<int>(symbol);
  }
  // An inner node with one child would leave a bit without meaning. An empty set fails here too,
  // as its root has neither symbol nor child.
  for (const TrieNode& node : trie) {
    if (node.symbol < 0 && (node.child[0] < 0 || node.child[1] < 0)) {
      throw std::invalid_argument("code is not complete");
    }
  }
  // Reached with fewer than two codes only by a lone symbol whose code is the empty string; its
  // table_count would be 0, with no pair to start from.
  if (codes.size() < 2) throw std::invalid_argument("a table needs two leaves");

  CodeTable table;
  table.codes = codes;
  // A full binary tree with n leaves has n - 1 inner nodes, and each takes a pair of entries.
  table.table_count = static_cast<std::uint16_t>(2 * codes.size() - 2);
  table.entries.assign(table.table_count, 0);
  std::uint16_t next_pair = 0;
  std::function<std::uint16_t(int)> emit = [&](int at) -> std::uint16_t {
    const TrieNode& node = trie[at];
    if (node.symbol >= 0) return static_cast<std::uint16_t>(table.table_count + node.symbol);
    const std::uint16_t first = emit(node.child[0]);
    const std::uint16_t second = emit(node.child[1]);
    // The pair number is taken only after both subtrees have theirs, so links point to lower pairs
    // and the root gets the highest.
    const std::uint16_t pair = next_pair;
    next_pair = static_cast<std::uint16_t>(next_pair + 2);
    table.entries[pair] = first;
    table.entries[pair + 1] = second;
    return pair;
  };
  emit(0);  // the root pair comes last, at table_count - 2
  // The width has to hold the largest entry, a leaf value in practice, since links are below
  // table_count. In the three-symbol example that is 103, hence 7 bits.
  const std::uint16_t largest = *std::max_element(table.entries.begin(), table.entries.end());
  table.entry_width = static_cast<std::uint8_t>(std::bit_width(largest));
  return table;
}

// Assigns canonical codes: shorter lengths first, equal lengths by symbol, each code one more than
// the last and shifted left when the length grows. Lengths 1, 2, 2 give 0, 10, 11. The map must
// not be empty, as the first length is read unconditionally.
SymbolCodes codes_from_lengths(const std::map<unsigned, unsigned>& lengths) {
  std::vector<std::pair<unsigned, unsigned>> order;  // (length, symbol)
  for (const auto& [symbol, length] : lengths) order.emplace_back(length, symbol);
  std::sort(order.begin(), order.end());
  SymbolCodes codes;
  std::uint64_t code = 0;
  unsigned length = order.front().first;
  for (const auto& [symbol_length, symbol] : order) {
    code <<= symbol_length - length;
    length = symbol_length;
    std::string bits;
    for (unsigned i = length; i-- > 0;) bits += static_cast<char>('0' + ((code >> i) & 1));
    codes[symbol] = bits;
    ++code;
  }
  // After the last code the counter equals 2 to the longest length exactly when the lengths fill
  // the tree: 4 for lengths 1, 2, 2. A smaller value means gaps, a larger one too many codes.
  if (code != (std::uint64_t{1} << length)) throw std::invalid_argument("lengths do not fill");
  return codes;
}

// Huffman's method: the two lightest nodes are joined until one is left, and a symbol's depth is
// its length. Counts 5, 1, 1 give lengths 1, 2, 2. At least one symbol is needed; a single one
// gets length 0, which code_table rejects.
std::map<unsigned, unsigned> lengths_from_counts(const std::map<unsigned, std::uint64_t>& counts) {
  struct Item {
    std::uint64_t count;
    int node;
    // Equal counts are ordered by node number, so the same counts give the same lengths on every
    // run.
    bool operator>(const Item& other) const {
      return count != other.count ? count > other.count : node > other.node;
    }
  };
  std::vector<std::pair<int, int>> children;  // internal nodes, numbered after the symbols
  std::vector<unsigned> symbols;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (const auto& [symbol, count] : counts) {
    // A count of zero is raised to 1, so that a symbol listed but not seen still gets a code of
    // sensible weight.
    queue.push({std::max<std::uint64_t>(count, 1), static_cast<int>(symbols.size())});
    symbols.push_back(symbol);
  }
  const int leaves = static_cast<int>(symbols.size());
  while (queue.size() > 1) {
    const Item a = queue.top();
    queue.pop();
    const Item b = queue.top();
    queue.pop();
    children.emplace_back(a.node, b.node);
    // Joined nodes are numbered from leaves upward, which is why walk subtracts leaves to find
    // their children.
    queue.push({a.count + b.count, leaves + static_cast<int>(children.size()) - 1});
  }
  std::map<unsigned, unsigned> lengths;
  std::function<void(int, unsigned)> walk = [&](int node, unsigned depth) {
    if (node < leaves) {
      lengths[symbols[node]] = depth;
      return;
    }
    walk(children[node - leaves].first, depth + 1);
    walk(children[node - leaves].second, depth + 1);
  };
  walk(queue.top().node, 0);
  return lengths;
}

// Nearly equal lengths for the whole range 0..314: all byte values, the end code 256 and match
// lengths 3 to 60 (symbol less 254).
SymbolCodes flat_codes() {
  // 315 symbols in 512 slots of 9 bits: 197 of them take two slots (8 bits), 118 one.
  std::map<unsigned, unsigned> lengths;
  for (unsigned symbol = 0; symbol < 315; ++symbol) lengths[symbol] = symbol < 197 ? 8 : 9;
  return codes_from_lengths(lengths);
}

// A lopsided tree whose codes run from 1 to 28 bits, so that one symbol can span several input
// bytes. The end code 256 is among the 28-bit ones: 245 unlisted byte values come before it, and
// only the first 216 unlisted symbols get 27 bits.
SymbolCodes deep_codes() {
  // Lengths 1..19 for the symbols listed first, the other 296 below one 19-bit prefix with 8 or
  // 9 more bits (216 and 80 of them).
  const unsigned chain[] = {' ', 'e', 257, 't', 258, 'l', 'a', 260, 'o', 270,
                            'n', 300, 'i', 314, 's', 259, 'r', 280, 'h'};
  std::map<unsigned, unsigned> lengths;
  for (unsigned i = 0; i < 19; ++i) lengths[chain[i]] = i + 1;
  unsigned rest = 0;
  for (unsigned symbol = 0; symbol < 315; ++symbol) {
    if (lengths.count(symbol)) continue;
    lengths[symbol] = rest++ < 216 ? 27 : 28;
  }
  return codes_from_lengths(lengths);
}

// Covers match lengths up to the longest, 255 (symbol 509), at the price of literals: only the
// letters a to z have codes, and any other literal makes Stream throw.
SymbolCodes long_match_codes() {
  // 280 symbols in 512 slots of 9 bits: 232 of them take two slots (8 bits), 48 one.
  std::map<unsigned, unsigned> lengths;
  for (unsigned letter = 'a'; letter <= 'z'; ++letter) lengths[letter] = 8;
  for (unsigned symbol = 256; symbol <= 509; ++symbol) lengths[symbol] = symbol < 462 ? 8 : 9;
  return codes_from_lengths(lengths);
}

// ---- Writing bits ----------------------------------------------------------------------------

void BitWriter::bits(std::uint32_t value, unsigned count) {
  // Bits fill each byte from its lowest bit up, the lowest bit of value first: 6 in three bits
  // goes out as 0, 1, 1. A new byte starts as zero, so unused high bits of the last one stay zero.
  for (unsigned i = 0; i < count; ++i) {
    if (bit_length_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1)
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1 << (bit_length_ % 8));
    ++bit_length_;
  }
}

// Text goes out from left to right, so "011" writes the same bits as the number 6 in three bits,
// not 3.
void BitWriter::bits(std::string_view code) {
  for (char bit : code) bits(bit == '1' ? 1 : 0, 1);
}

Stream::Stream(const CodeTable& table)
    : Stream(table.table_count, table.entry_width, table.entries, table.codes) {}

// Writes the header from the fields as given, without checking them against each other or against
// the codes, so a test can also state a table that does not fit.
Stream::Stream(std::uint16_t table_count, std::uint8_t entry_width,
               const std::vector<std::uint16_t>& entries, SymbolCodes codes)
    : codes_(std::move(codes)) {
  writer_.byte(static_cast<std::uint8_t>(table_count));
  writer_.byte(static_cast<std::uint8_t>(table_count >> 8));
  writer_.byte(entry_width);
  // Entries are packed without padding, and nothing aligns the writer afterwards: the first code
  // begins at the very next bit.
  for (std::uint16_t entry : entries) writer_.bits(entry, entry_width);
}

// Writes the code alone. literal and match call it before they touch output_, so a symbol without
// a code throws and leaves the expected bytes as they were.
Stream& Stream::symbol(unsigned value) {
  const auto found = codes_.find(value);
  if (found == codes_.end()) throw std::invalid_argument("symbol has no code");
  writer_.bits(found->second);
  return *this;
}

Stream& Stream::literal(std::uint8_t byte) {
  symbol(byte);
  output_.push_back(byte);
  return *this;
}

Stream& Stream::literals(std::string_view text) {
  for (char c : text) literal(static_cast<std::uint8_t>(c));
  return *this;
}

namespace {

// The count of low distance bits grows with the output: 0 for the first 4 bytes (position 60 to
// 63), 1 from 4 bytes on, 2 from 68, up to 7 from 4036. Starting at 60 keeps the bit width at 6 or
// more, so the subtraction cannot wrap.
unsigned low_bits_at(std::size_t produced) {
  const std::size_t position = 60 + produced;
  return std::min(7u, static_cast<unsigned>(std::bit_width(position)) - 6);
}

}  // namespace

// 64 prefix values times the low-bit range: 64 at the start, 8192 at most.
unsigned Stream::reach() const { return 64u << low_bits_at(output_.size()); }

Stream& Stream::match(unsigned length, unsigned distance) {
  // A distance beyond reach would index past the 64 prefix codes. Length 3 is symbol 257, the
  // first after the end code.
  if (length < 3 || length > 255 || distance < 1 || distance > reach()) {
    throw std::invalid_argument("match cannot be coded here");
  }
  // Fixed before the copy below lengthens output_, because the width depends on the output in
  // front of the match. With 2 low bits, distance 100 becomes 99: prefix 24, coded 1100000, then
  // the low bits 3.
  const unsigned low_bits = low_bits_at(output_.size());
  symbol(length + 254);
  writer_.bits(distance_prefix_rows()[(distance - 1) >> low_bits]);
  writer_.bits((distance - 1) & ((1u << low_bits) - 1), low_bits);
  // Copied byte by byte, since a match may overlap its own output: distance 1 repeats the last
  // byte. A source before the start of the output reads as a space.
  for (unsigned i = 0; i < length; ++i) {
    const std::size_t at = output_.size();
    output_.push_back(at >= distance ? output_[at - distance] : std::uint8_t{0x20});
  }
  return *this;
}

Stream& Stream::end() { return symbol(256); }

// Raw bits go into the packed data only; output_ does not follow them.
Stream& Stream::bits(std::string_view code) {
  writer_.bits(code);
  return *this;
}

Stream& Stream::bits(std::uint32_t value, unsigned count) {
  writer_.bits(value, count);
  return *this;
}

// The table needs at least one literal, the end code and the match lengths 3 to 12, which are
// drawn whatever max_length is, and those up to max_length, itself at least 3. The output may pass
// size by the rest of the last match.
Stream random_stream(const CodeTable& table, std::size_t size, std::uint32_t seed,
                     unsigned max_length) {
  std::mt19937 rng(seed);
  // A plain remainder and not a standard distribution, whose results differ between libraries: a
  // seed names the same stream everywhere.
  const auto below = [&](std::size_t bound) { return static_cast<unsigned>(rng() % bound); };
  // Literals the code has, and among them the common letters of text, picked four times in five.
  static constexpr std::string_view text_letters = "etaoin shrdlucmfwyp\n";
  std::vector<std::uint8_t> literals;
  std::vector<std::uint8_t> common;
  for (const auto& [symbol, code] : table.codes) {
    if (symbol >= 256) continue;
    literals.push_back(static_cast<std::uint8_t>(symbol));
    if (text_letters.find(static_cast<char>(symbol)) != std::string_view::npos) {
      common.push_back(static_cast<std::uint8_t>(symbol));
    }
  }
  if (common.empty()) common = literals;
  Stream stream(table);
  while (stream.expected().size() < size) {
    if (below(100) < 45) {
      stream.literal(below(5) != 0 ? common[below(common.size())]
                                   : literals[below(literals.size())]);
      continue;
    }
    const unsigned length = below(5) != 0 ? 3 + below(10) : 3 + below(max_length - 2);
    const unsigned reach = stream.reach();
    const unsigned kind = below(10);
    // Three in ten distances are 1 to 8, which often overlap, three are up to 256, and the rest
    // span the whole reach. The minimum below matters early on, when reach is only 64.
    const unsigned distance = kind < 3   ? 1 + below(8)
                              : kind < 6 ? 1 + below(256)
                                         : 1 + below(reach);
    stream.match(length, std::min(distance, reach));
  }
  return stream.end();
}

// ---- Driving the decoder ---------------------------------------------------------------------

SizeSource fixed(std::size_t size) {
  return [size] { return size; };
}

// Draws from low to high, both included. The generator is shared, so copies of the returned
// function continue one sequence instead of each repeating it.
SizeSource random_sizes(std::size_t low, std::size_t high, std::uint32_t seed) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [=] { return low + (*rng)() % (high - low + 1); };
}

WorkArea::WorkArea() : storage_(WORK_AREA_SIZE / 4 + 2) {}

namespace {

constexpr std::size_t GUARD = 16;
constexpr std::uint8_t GUARD_BYTE = 0xA5;

// One call as the driver makes it: the offered input, the window, final; returns what was reported
// and writes the produced bytes to output.
using Step =
    std::function<CallResult(const std::uint8_t* input, std::uint16_t offered, std::uint16_t window,
                             std::uint16_t final, std::vector<std::uint8_t>& output)>;

// Cuts the packed data into chunks and offers each one again, less what was consumed, until it is
// used up. Ten bytes in chunks of 4 go as 4, 4, 2, with final set for the last. Once the data is
// used up, empty final chunks follow until the decoder finishes; max_calls bounds a decoder that
// never does.
Decoded drive(const std::vector<std::uint8_t>& packed, const SizeSource& chunks,
              const SizeSource& windows, const Step& step, std::size_t max_calls) {
  Decoded result;
  std::size_t chunk_start = 0;
  while (result.calls.size() < max_calls) {
    const std::size_t chunk =
        std::min({chunks(), packed.size() - chunk_start, std::size_t{0xFFFF}});
    const bool final = chunk_start + chunk == packed.size();
    std::size_t offset = chunk_start;
    std::size_t remaining = chunk;
    // The body runs at least once, so that an empty chunk still makes a call and pending output
    // can be fetched.
    do {
      const auto window = static_cast<std::uint16_t>(std::min<std::size_t>(windows(), 0xFFFF));
      const CallResult call = step(packed.data() + offset, static_cast<std::uint16_t>(remaining),
                                   window, final ? 1 : 0, result.output);
      result.calls.push_back(call);
      offset += call.consumed;
      remaining -= call.consumed;
      result.consumed += call.consumed;
      if (call.finished) {
        result.finished = true;
        return result;
      }
    } while (remaining != 0 && result.calls.size() < max_calls);
    chunk_start += chunk;
  }
  return result;
}

// Calls decode with the input and the window in buffers of exactly their size, the window followed
// by guard bytes.
CallResult call_once(DecoderCall* decoder, void* state, const std::uint8_t* input,
                     std::uint16_t offered, std::uint16_t window, std::uint16_t final,
                     std::vector<std::uint8_t>& window_bytes) {
  // A fresh copy for each call, freed on return: a memory checker sees reads past the offer, and
  // the decoder cannot rely on old input staying in place.
  std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[offered ? offered : 1]);
  if (offered) std::memcpy(in.get(), input, offered);
  // The window is filled as well as the guard, so bytes reported but not written show up as 0xA5
  // and not as leftovers of the previous call.
  window_bytes.assign(window + GUARD, GUARD_BYTE);
  CallResult result;
  result.offered = offered;
  result.window = window;
  // Both counts go in as the sizes available and come back as the amounts used.
  result.consumed = offered;
  result.produced = window;
  result.finished =
      decoder(in.get(), result.consumed, window_bytes.data(), result.produced, state, final);
  if (result.consumed > offered || result.produced > window) {
    // Stop the member here rather than feed the decoder from outside its input.
    ADD_FAILURE() << "decoder reported " << result.consumed << " of " << offered << " consumed, "
                  << result.produced << " of " << window << " produced";
    // Clamped so that the subtraction in drive cannot wrap; finished then makes drive return.
    result.consumed = std::min(result.consumed, offered);
    result.produced = std::min(result.produced, window);
    result.finished = true;
  }
  for (std::size_t i = window; i < window + GUARD; ++i) {
    if (window_bytes[i] != GUARD_BYTE) {
      ADD_FAILURE() << "decoder wrote behind its window of " << window;
      break;
    }
  }
  window_bytes.resize(std::min<std::size_t>(result.produced, window));
  return result;
}

// The state a call leaves behind that the next call depends on, compared field by field.
void expect_same_state(const Method11State& fast, const Method11State& plain, std::size_t call) {
  SCOPED_TRACE("after call " + std::to_string(call));
  // A fatal check: with different resume points the comparisons below would have no common
  // meaning.
  ASSERT_EQ(static_cast<int>(fast.resume_point), static_cast<int>(plain.resume_point));
  EXPECT_EQ(+fast.output_position, +plain.output_position);
  EXPECT_EQ(+fast.bit_count, +plain.bit_count);
  const auto point = plain.resume_point;
  using R = Method11Resume;
  if (point == R::count_first_byte) return;
  EXPECT_EQ(fast.table_count & 0xFF, plain.table_count & 0xFF);
  if (point == R::count_second_byte) return;
  EXPECT_EQ(+fast.table_count, +plain.table_count);
  if (point == R::width) return;
  EXPECT_EQ(+fast.entry_width, +plain.entry_width);
  EXPECT_EQ(+fast.bit_buffer, +plain.bit_buffer);
  EXPECT_EQ(+fast.entries_left, +plain.entries_left);
  // Only the entries read so far count: with table_count 628 and 600 left, the first 28 entries,
  // 56 bytes.
  const std::size_t entries = plain.table_count - plain.entries_left;
  EXPECT_EQ(0, std::memcmp(fast.code_table, plain.code_table, entries * 2));
  if (point == R::table) return;
  EXPECT_EQ(+fast.zero_fills, +plain.zero_fills);
  EXPECT_EQ(+fast.history_end, +plain.history_end);
  // The HISTORY_SIZE bytes that end at history_end, the stretch that later matches copy from.
  EXPECT_EQ(0, std::memcmp(fast.history + fast.history_end - HISTORY_SIZE,
                           plain.history + plain.history_end - HISTORY_SIZE, HISTORY_SIZE));
  if (point == R::symbol) {
    EXPECT_EQ(+fast.node, +plain.node);
    return;
  }
  EXPECT_EQ(+fast.match_length, +plain.match_length);
  if (point == R::low_bits_refill) {
    EXPECT_EQ(+fast.distance_prefix, +plain.distance_prefix);
    EXPECT_EQ(+fast.low_bit_count, +plain.low_bit_count);
  }
}

}  // namespace

// Runs one decoder, method11_decode unless call names another, over a single work area, which is
// initialised once and carries the state from call to call.
Decoded decode(const std::vector<std::uint8_t>& packed, const SizeSource& chunks,
               const SizeSource& windows, DecoderCall* call, std::size_t max_calls) {
  DecoderCall* const decode_call = call ? call : &method11_decode;
  WorkArea area;
  method11_init(area.get());
  std::vector<std::uint8_t> window_bytes;
  return drive(
      packed, chunks, windows,
      [&](const std::uint8_t* input, std::uint16_t offered, std::uint16_t window,
          std::uint16_t final, std::vector<std::uint8_t>& output) {
        const CallResult result =
            call_once(decode_call, area.get(), input, offered, window, final, window_bytes);
        output.insert(output.end(), window_bytes.begin(), window_bytes.end());
        return result;
      },
      max_calls);
}

// Runs both decoders in step on the same input and windows, each with its own work area. The fast
// one's counts drive the input and its bytes are returned.
Decoded decode_both(const std::vector<std::uint8_t>& packed, const SizeSource& chunks,
                    const SizeSource& windows, std::size_t max_calls) {
  WorkArea fast_area;
  WorkArea plain_area;
  method11_init(fast_area.get());
  method11_init(plain_area.get());
  std::vector<std::uint8_t> fast_bytes;
  std::vector<std::uint8_t> plain_bytes;
  std::size_t calls = 0;
  bool differed = false;
  return drive(
      packed, chunks, windows,
      [&](const std::uint8_t* input, std::uint16_t offered, std::uint16_t window,
          std::uint16_t final, std::vector<std::uint8_t>& output) {
        const CallResult fast =
            call_once(&method11_decode, fast_area.get(), input, offered, window, final, fast_bytes);
        const CallResult plain = call_once(&method11_decode_plain, plain_area.get(), input, offered,
                                           window, final, plain_bytes);
        ++calls;
        if (!differed) {
          SCOPED_TRACE("call " + std::to_string(calls));
          EXPECT_EQ(+fast.consumed, +plain.consumed);
          EXPECT_EQ(+fast.produced, +plain.produced);
          EXPECT_EQ(+fast.finished, +plain.finished);
          EXPECT_TRUE(fast_bytes == plain_bytes);
          // A finished decoder has no next call, so its state no longer matters.
          if (!fast.finished && !plain.finished) {
            expect_same_state(*static_cast<const Method11State*>(fast_area.get()),
                              *static_cast<const Method11State*>(plain_area.get()), calls);
          }
          // After the first difference the run goes on without comparing, as each later call would
          // only report it again. HasFailure covers the whole current test, so guard failures in
          // call_once and earlier failures count too.
          differed = ::testing::Test::HasFailure();
        }
        output.insert(output.end(), fast_bytes.begin(), fast_bytes.end());
        return fast;
      },
      max_calls);
}

}  // namespace m11test
