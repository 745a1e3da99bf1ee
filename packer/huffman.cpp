// Package-merge: the code length of a symbol is the number of times its leaf is chosen among the
// 2n - 2 lightest items after max_length - 1 rounds of pairing items and merging in the leaves.
#include "packer/huffman.h"

#include <algorithm>
#include <cstddef>

namespace {

struct Item {
  std::uint64_t weight;
  int symbol;       // a leaf's symbol, or -1 for a package
  int left, right;  // a package's two items (indices into the item pool)
};

}  // namespace

std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint64_t> weights,
                                               int max_length) {
  std::vector<std::uint8_t> lengths(weights.size(), 0);
  std::vector<Item> pool;
  std::vector<int> leaves;
  for (std::size_t s = 0; s < weights.size(); ++s) {
    if (weights[s] != 0) {
      leaves.push_back(static_cast<int>(pool.size()));
      pool.push_back({weights[s], static_cast<int>(s), -1, -1});
    }
  }
  if (leaves.size() == 1) lengths[static_cast<std::size_t>(pool[0].symbol)] = 1;
  if (leaves.size() < 2) return lengths;

  // Stable order by weight, ties by symbol, so equal inputs give equal codes.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [&](int a, int b) { return pool[a].weight < pool[b].weight; });

  std::vector<int> list = leaves;
  for (int round = 1; round < max_length; ++round) {
    std::vector<int> packages;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      packages.push_back(static_cast<int>(pool.size()));
      pool.push_back({pool[list[i]].weight + pool[list[i + 1]].weight, -1, list[i], list[i + 1]});
    }
    std::vector<int> merged;
    merged.reserve(leaves.size() + packages.size());
    // A leaf goes before a package of equal weight: that keeps codes as short as possible.
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(merged),
               [&](int a, int b) { return pool[a].weight < pool[b].weight; });
    list = std::move(merged);
  }

  std::vector<int> pending(list.begin(),
                           list.begin() + static_cast<std::ptrdiff_t>(2 * leaves.size() - 2));
  while (!pending.empty()) {
    const Item& item = pool[pending.back()];
    pending.pop_back();
    if (item.symbol >= 0) {
      ++lengths[static_cast<std::size_t>(item.symbol)];
    } else {
      pending.push_back(item.left);
      pending.push_back(item.right);
    }
  }
  return lengths;
}
