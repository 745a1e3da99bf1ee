// Packs a member with method 11: parse into literals and matches, build the member's symbol code
// from what the parse uses, then write the table and the coded steps.
#include "packer/method11_encoder.h"

#include <algorithm>
#include <cstddef>

#include "packer/bit_writer.h"
#include "packer/method11_code.h"
#include "packer/method11_format.h"
#include "packer/method11_parse.h"

namespace {

using namespace method11;

// Leaves room for the bias: buffer positions stay below 2^32 - 1, the value the match finder uses
// for no position.
constexpr std::uint64_t MAX_INPUT = 0xFFFFFFFFu - 2 * POSITION_BIAS;

method11::ParseMode mode_for(int level) {
  if (level <= METHOD11_FASTEST) return ParseMode::greedy;
  if (level >= METHOD11_BEST) return ParseMode::optimal;
  return ParseMode::lazy;
}

void put(BitWriter& bits, const BitCode& code) { bits.put(code.bits, code.length); }

}  // namespace

std::vector<std::uint8_t> method11_encode(std::span<const std::uint8_t> input, int level) {
  if (input.size() >= MAX_INPUT) return {};
  const std::vector<Sequence> sequences = parse(input, mode_for(level));

  // The counts must come from the very sequences written below, since a symbol that was not
  // counted may have no code.
  const SymbolCode code = build_symbol_code(symbol_code_lengths(count_symbols(input, sequences)));

  std::vector<std::uint8_t> out;
  out.reserve(input.size() / 2 + 1024);
  // At most 2 * 315 - 2 = 628 entries, so the count takes two bytes, low byte first.
  const auto table_count = static_cast<std::uint16_t>(code.table.size());
  out.push_back(static_cast<std::uint8_t>(table_count & 0xFF));
  out.push_back(static_cast<std::uint8_t>(table_count >> 8));
  out.push_back(static_cast<std::uint8_t>(code.entry_width));
  BitWriter bits(out);
  for (std::uint16_t entry : code.table) bits.put(entry, code.entry_width);

  std::size_t at = 0;
  for (const Sequence& s : sequences) {
    for (std::uint32_t i = 0; i < s.literals; ++i) put(bits, code.codes[input[at + i]]);
    at += s.literals;
    // Trailing literals form a sequence without a match.
    if (s.length == 0) continue;
    put(bits, code.codes[static_cast<std::size_t>(match_symbol(s.length))]);
    // The position is that of the match's first byte, as in the parser's pricing. With at = 100 it
    // is 160, so n = 2; distance 50 gives offset 49, high part 12 and low bits 01. The parser's
    // distance limit keeps the high part below 64.
    const std::size_t position = POSITION_BIAS + at;
    const int n = low_bit_count(position);
    const unsigned offset = s.distance - 1u;
    put(bits, DISTANCE_PREFIX_CODE[offset >> n]);
    bits.put(offset, n);
    at += s.length;
  }
  // count_symbols counts the end symbol once, so it has a code even for empty input.
  put(bits, code.codes[END_SYMBOL]);
  bits.flush();
  return out;
}
