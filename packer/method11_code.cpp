// Builds the symbol code of a method 11 member: code lengths by package-merge, then the tree laid
// out as the member's flat table, then each symbol's bits read off the table from the root.
#include "packer/method11_code.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "packer/huffman.h"

namespace method11 {

std::array<std::uint8_t, SYMBOL_COUNT> symbol_code_lengths(
    const std::array<std::uint64_t, SYMBOL_COUNT>& counts) {
  std::array<std::uint64_t, SYMBOL_COUNT> weights = counts;
  weights[END_SYMBOL] = std::max<std::uint64_t>(weights[END_SYMBOL], 1);
  if (std::count_if(weights.begin(), weights.end(), [](std::uint64_t w) { return w != 0; }) == 1) {
    weights[0] = 1;  // the partner leaf; literal 0 keeps the entries narrow
  }
  const std::vector<std::uint8_t> lengths = limited_code_lengths(weights, MAX_CODE_LENGTH);
  std::array<std::uint8_t, SYMBOL_COUNT> result{};
  std::copy(lengths.begin(), lengths.end(), result.begin());
  return result;
}

SymbolCode build_symbol_code(const std::array<std::uint8_t, SYMBOL_COUNT>& lengths) {
  SymbolCode code;
  int leaf_count = 0;
  int max_symbol = 0;
  int depth = 0;
  for (int s = 0; s < SYMBOL_COUNT; ++s) {
    if (lengths[static_cast<std::size_t>(s)] != 0) {
      ++leaf_count;
      max_symbol = s;
      depth = std::max<int>(depth, lengths[static_cast<std::size_t>(s)]);
    }
  }
  const int table_count = 2 * leaf_count - 2;
  code.table.assign(static_cast<std::size_t>(table_count), 0);
  code.entry_width = std::bit_width(static_cast<unsigned>(table_count + max_symbol));

  // Walk up from the deepest level. The nodes of a level are its leaves (in symbol order) and the
  // pairs built one level below; consecutive nodes become the pairs of the next pair positions.
  std::vector<std::uint16_t> level_nodes;  // entry values of the level below, in order
  int next_pair = 0;
  for (int level = depth; level >= 1; --level) {
    std::vector<std::uint16_t> nodes;
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
      if (lengths[static_cast<std::size_t>(s)] == level) {
        nodes.push_back(static_cast<std::uint16_t>(table_count + s));
      }
    }
    nodes.insert(nodes.end(), level_nodes.begin(), level_nodes.end());
    level_nodes.clear();
    for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) {
      code.table[static_cast<std::size_t>(next_pair)] = nodes[i];
      code.table[static_cast<std::size_t>(next_pair) + 1] = nodes[i + 1];
      level_nodes.push_back(static_cast<std::uint16_t>(next_pair));
      next_pair += 2;
    }
  }

  // Each symbol's bits: the choices along the path from the root, the first choice in bit 0.
  struct Step {
    int pair;
    std::uint16_t bits;
    std::uint8_t length;
  };
  std::vector<Step> pending{{table_count - 2, 0, 0}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    for (int b = 0; b < 2; ++b) {
      const std::uint16_t entry = code.table[static_cast<std::size_t>(step.pair + b)];
      const auto bits = static_cast<std::uint16_t>(step.bits | (b << step.length));
      const auto length = static_cast<std::uint8_t>(step.length + 1);
      if (entry >= table_count) {
        code.codes[static_cast<std::size_t>(entry - table_count)] = {bits, length};
      } else {
        pending.push_back({entry, bits, length});
      }
    }
  }
  return code;
}

}  // namespace method11
