// The LZW stage of the method 10 encoder (see method10_encoder.h): a mirror of the decoder's
// dictionary, history and layout, and the bit writer for both code layouts.
#include "packer/method10_encoder.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <memory>

#include "decoders/method10.h"
#include "packer/bit_writer.h"
#include "packer/method10_runs.h"

namespace {

// Codes as the decoder sees them: 0 the end code, 1..MAX_ENTRIES an entry, -1 - x the literal x.
constexpr int END_CODE = 0;
// A plain code's value is the code + PLAIN_BIAS: literals 0..255, the end code 256, entries above.
constexpr int PLAIN_BIAS = 256;
constexpr std::uint8_t NEW_ENTRY_COUNT = 2;  // use counter of a freshly written entry
constexpr std::uint8_t EXPANDED_COUNT = 4;   // use counter of every entry of an expanded code
constexpr int LITERAL_FIELD_WIDTH = 8;

constexpr int literal_code(std::uint8_t byte) { return -1 - byte; }

// The key of an entry in the string table: its prefix code (-256..MAX_ENTRIES) and suffix byte.
constexpr std::uint32_t entry_key(int prefix, std::uint8_t suffix) {
  return static_cast<std::uint32_t>(prefix + PLAIN_BIAS) << 8 | suffix;
}

// Finds entries by prefix and suffix: an open-addressed table of entry numbers (0 = empty slot),
// eight times as large as the dictionary (short probe runs: the lookup is the hot path), with
// linear probing. The keys live in the entries themselves.
class StringTable {
 public:
  explicit StringTable(const std::uint32_t* keys) : keys_(keys) {}

  // The entry with this key, or 0.
  int find(std::uint32_t key) const {
    for (std::uint32_t slot = home(key);; slot = (slot + 1) & MASK) {
      const int entry = slots_[slot];
      if (entry == 0 || keys_[entry] == key) return entry;
    }
  }

  // Adds an entry whose key is not in the table yet.
  void insert(int entry) {
    std::uint32_t slot = home(keys_[entry]);
    while (slots_[slot] != 0) slot = (slot + 1) & MASK;
    slots_[slot] = static_cast<std::uint16_t>(entry);
  }

  // Removes an entry if it is in the table (its key still as inserted), moving later entries of
  // its probe run back so that no lookup passes a hole.
  void remove(int entry) {
    std::uint32_t hole = home(keys_[entry]);
    while (slots_[hole] != entry) {
      if (slots_[hole] == 0) return;
      hole = (hole + 1) & MASK;
    }
    for (std::uint32_t next = (hole + 1) & MASK; slots_[next] != 0; next = (next + 1) & MASK) {
      // An entry may fill the hole if its home does not lie after the hole on its way to it.
      const std::uint32_t distance_to_next = (next - home(keys_[slots_[next]])) & MASK;
      const std::uint32_t distance_to_hole = (next - hole) & MASK;
      if (distance_to_next >= distance_to_hole) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = 0;
  }

 private:
  static constexpr int BITS = 16;
  static constexpr std::uint32_t MASK = (1u << BITS) - 1;
  static_assert((1u << BITS) >= 2 * DICTIONARY_SLOTS);

  static std::uint32_t home(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - BITS); }

  const std::uint32_t* keys_;
  std::array<std::uint16_t, 1u << BITS> slots_{};
};

// The decoder's state as far as it decides what a code means and how it is written, updated
// after every code as the decoder updates it, plus a string table for finding strings.
//
// The string table maps (prefix code, suffix byte) to an entry with exactly that prefix and
// suffix. Looking a string up walks it from its first byte's literal, one table step per byte, so
// an entry found this way has the walked string as its chain: finite and ending in that literal.
// Entries whose chain a reclaim has made circular, or that hang below such an entry, cannot be
// reached from a literal and so are never written.
class Lzw {
 public:
  explicit Lzw(std::vector<std::uint8_t>& out) : bits_(out), table_(entry_key_.data()) {}

  // Codes the whole run-length stream, then the end code and the padding.
  void encode(std::span<const std::uint8_t> stream) {
    std::size_t position = 0;
    const std::size_t size = stream.size();
    while (position < size) {
      const std::uint8_t first = stream[position++];
      int code = literal_code(first);
      // The longest string in the dictionary; every entry on its way is on the chain of the code,
      // which the decoder marks while expanding it. The entry the decoder adds after this code is
      // not in the table yet, so the walk never ends on it: the decoder expands a code before it
      // adds that entry and could not expand it.
      while (position < size) {
        const int next = table_.find(entry_key(code, stream[position]));
        if (next == 0) break;
        code = next;
        use_counter_[next] = EXPANDED_COUNT;
        ++position;
      }
      put_code(code);
      if (previous_code_ != 0) after_code(code, first);
      previous_code_ = code;
    }
    put_code(END_CODE);
    bits_.flush();
  }

 private:
  // Writes a code in the current layout and width.
  void put_code(int code) {
    assert(code <= entry_count_);
    std::uint32_t value;
    int width;
    if (!flagged_layout_) {
      value = static_cast<std::uint32_t>(code + PLAIN_BIAS);
      width = code_width_;
    } else if (code < 0) {  // flag 0, then the byte
      value = static_cast<std::uint32_t>(-1 - code) << 1;
      width = 1 + LITERAL_FIELD_WIDTH;
    } else {  // flag 1, then the entry number (0 for the end code)
      value = static_cast<std::uint32_t>(code) << 1 | 1;
      width = 1 + code_width_;
    }
    bits_.put(value, width);
  }

  std::uint32_t limit_for_width() const {
    const std::uint32_t span = std::uint32_t{1} << code_width_;
    return flagged_layout_ ? span : span - PLAIN_BIAS;
  }

  // What the decoder does after every code but the member's first: history, layout, new entry.
  void after_code(int code, std::uint8_t first) {
    if (code_history_[history_position_] != 0) --reference_count_;
    const bool reference = code > 0;
    code_history_[history_position_] = reference ? 1 : 0;
    if (reference) ++reference_count_;
    if (++history_position_ == CODE_HISTORY_SIZE) history_position_ = 0;

    const bool flagged = reference_count_ < PLAIN_LAYOUT_REFERENCES;
    if (flagged != flagged_layout_) {
      flagged_layout_ = flagged;
      width_limit_ = limit_for_width();
    }

    int slot;
    if (entry_count_ < MAX_ENTRIES) {
      slot = ++entry_count_;
      if (static_cast<std::uint32_t>(entry_count_) >= width_limit_) {
        ++code_width_;
        width_limit_ = limit_for_width();
      }
    } else {
      slot = reclaim_search();
      // The entry's old key goes; the entries below it keep their keys and from now on continue
      // its new string, as they do for the decoder.
      table_.remove(slot);
    }
    entry_key_[slot] = entry_key(previous_code_, first);
    use_counter_[slot] = NEW_ENTRY_COUNT;
    // A string can be in the dictionary twice (an entry added while an equal one exists); the
    // older entry keeps the key, since only it can have entries below it.
    if (table_.find(entry_key_[slot]) == 0) table_.insert(slot);
  }

  // The decoder's choice of the slot to reuse once the dictionary is full: from the entry after
  // the cursor on, lower every use counter by one until one reaches 0 or a whole round is done,
  // and take the first entry met with the smallest counter.
  int reclaim_search() {
    int s = reclaim_cursor_;
    int smallest = 257;
    int candidate = 0;
    for (;;) {
      if (++s > MAX_ENTRIES) s = 1;
      if (use_counter_[s] < smallest) {
        candidate = s;
        smallest = use_counter_[s];
      }
      --use_counter_[s];
      if (use_counter_[s] == 0 || s == reclaim_cursor_) break;
    }
    reclaim_cursor_ = s;
    return candidate;
  }

  BitWriter bits_;
  std::array<std::uint32_t, DICTIONARY_SLOTS> entry_key_{};  // prefix and suffix of every entry
  StringTable table_;
  int code_width_ = 1;
  std::uint32_t width_limit_ = 2;
  bool flagged_layout_ = true;
  int entry_count_ = 0;
  int previous_code_ = 0;
  int reclaim_cursor_ = 1;
  int reference_count_ = 0;
  int history_position_ = 0;
  std::array<std::uint8_t, CODE_HISTORY_SIZE> code_history_{};
  std::array<std::uint8_t, DICTIONARY_SLOTS> use_counter_{};
};

}  // namespace

std::vector<std::uint8_t> method10_encode(std::span<const std::uint8_t> input) {
  const std::vector<std::uint8_t> stream = method10_encode_runs(input);
  std::vector<std::uint8_t> out;
  out.reserve(stream.size() / 2 + 16);
  const auto lzw = std::make_unique<Lzw>(out);
  lzw->encode(stream);
  return out;
}
