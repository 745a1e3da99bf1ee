// Method 10 stream builder and its model of the decoder's dictionary and run-length stage.
#include "tests/support/method10_stream.h"

#include <cassert>
#include <stdexcept>

namespace {

// Writes method 10 codes into a bit buffer and runs each one at once through a model of the
// dictionary, the changing code layout and the run-length stage. A code's bits go out before
// code() is called, since code() may change the layout and width that hold for the next one.
// code() expands the string, passes it to deliver(), then lets after_code() update the tables.
// read() takes the same path from packed bytes, and random_method10_stream() asks the model which
// entries can be expanded before it writes them.
constexpr unsigned kMaxEntries = 7935;

// The entry count at which a field of this width becomes too narrow. The plain layout gives up 256
// values to literals, so 9 bits hold entries below 512 when flagged and below 256 when plain. At
// 13 bits the plain limit is 7936, one above kMaxEntries.
unsigned limit_for(unsigned width, bool flagged) {
  return ((1u << width) - (flagged ? 0u : 256u)) & 0xFFFFu;
}

}  // namespace

Method10Stream::Method10Stream()
    : prefix_(kMaxEntries + 1, 0),
      suffix_(kMaxEntries + 1, 0),
      counter_(kMaxEntries + 1, 0),
      history_(500, 0) {}

void Method10Stream::bits(std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bit_count_) {
    if (bit_count_ % 8 == 0) packed_.push_back(0);
    if ((value >> i) & 1u) packed_.back() |= static_cast<std::uint8_t>(1u << (bit_count_ % 8));
  }
}

void Method10Stream::literal(std::uint8_t byte) {
  if (flagged_) {
    bits(0, 1);
    bits(byte, 8);
  } else {
    // Plain literals take the values 0 to 255 in reverse, 0xFF as 0 and 0x00 as 255, so read()
    // gets the model's -1 - byte back by subtracting 256.
    bits(255u - byte, code_width_);
  }
  code(-1 - static_cast<int>(byte));
}

void Method10Stream::literals(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) literal(b);
}

void Method10Stream::entry(unsigned number) {
  if (number == 0) throw std::invalid_argument("entry 0 is the end code");
  if (flagged_) {
    if (number >= (1u << code_width_)) throw std::invalid_argument("entry does not fit the field");
    bits(1, 1);
    bits(number, code_width_);
  } else {
    if (number + 256 >= (1u << code_width_)) throw std::invalid_argument("entry does not fit");
    bits(number + 256, code_width_);
  }
  code(static_cast<int>(number));
}

void Method10Stream::end() {
  if (flagged_) {
    bits(1, 1);
    bits(0, code_width_);
  } else {
    bits(256, code_width_);
  }
  ended_ = true;
  ++events_.codes;
  ++events_.end_codes;
}

Method10Stream Method10Stream::read(const std::vector<std::uint8_t>& packed) {
  Method10Stream s;
  s.packed_ = packed;
  s.bit_count_ = packed.size() * 8;
  std::size_t at = 0;  // bits read
  // The next n bits, least significant first; false when fewer are left.
  const auto take = [&](unsigned n, unsigned& value) {
    if (s.bit_count_ - at < n) return false;
    value = 0;
    for (unsigned i = 0; i < n; ++i, ++at) value |= ((packed[at / 8] >> (at % 8)) & 1u) << i;
    return true;
  };
  while (!s.broken_) {
    unsigned flag = 1;
    unsigned value;
    if (s.flagged_ && !take(1, flag)) break;
    if (!take(flag == 0 ? 8 : s.code_width_, value)) break;
    int code;
    if (s.flagged_) {
      code = flag == 0 ? -1 - static_cast<int>(value) : static_cast<int>(value);
    } else {
      code = static_cast<int>(value) - 256;
    }
    if (code == 0) {
      s.ended_ = true;
      ++s.events_.codes;
      ++s.events_.end_codes;
      break;
    }
    s.code(code);
  }
  return s;
}

bool Method10Stream::expandable(unsigned k) const {
  if (k > entry_count_) return true;  // stands for 0xFF
  int s = static_cast<int>(k);
  for (unsigned walked = 0; s > 0; ++walked) {
    // A reclaimed slot can close a chain into a loop, so the walk gives up after kMaxEntries
    // steps, the same bound that code() uses.
    if (s > static_cast<int>(entry_count_) || walked == kMaxEntries) return false;
    s = prefix_[s];
  }
  return true;
}

void Method10Stream::code(int value) {
  if (ended_) throw std::logic_error("code after the end code");
  ++codes_;
  if (broken_) return;
  ++events_.codes;
  // The string, first byte first, with the entries on its chain marked as used.
  std::vector<std::uint8_t> string;
  int s = value;
  if (value > static_cast<int>(entry_count_)) {
    // With s at 0 the chain stays empty and -1 - s below yields 0xFF.
    s = 0;
    ++events_.unassigned_codes;
  }
  std::vector<int> chain;
  while (s > 0) {
    if (s > static_cast<int>(entry_count_) || chain.size() == kMaxEntries) {
      broken_ = true;
      ++events_.broken_strings;
      return;
    }
    chain.push_back(s);
    s = prefix_[s];
  }
  const auto first = static_cast<std::uint8_t>(-1 - s);
  string.push_back(first);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    counter_[*it] = 4;
    string.push_back(suffix_[*it]);
  }
  for (std::uint8_t b : string) deliver(b);
  if (previous_code_ != 0) after_code(value, first);
  previous_code_ = value;
}

void Method10Stream::deliver(std::uint8_t byte) {
  if (marker_pending_) {
    marker_pending_ = false;
    if (byte == 0) {
      decoded_.push_back(0x90);
    } else {
      // The byte is already out once, so a count of 3 adds two more and a count of 1 adds none.
      decoded_.insert(decoded_.end(), byte - 1u, previous_byte_);
    }
  } else if (byte == 0x90) {
    marker_pending_ = true;
  } else {
    decoded_.push_back(byte);
    previous_byte_ = byte;
  }
}

void Method10Stream::after_code(int value, std::uint8_t first) {
  const std::uint8_t reference = value > 0 ? 1 : 0;
  reference_count_ += reference - history_[history_position_];
  history_[history_position_] = reference;
  history_position_ = (history_position_ + 1) % 500;
  // Plain needs 375 references among the last 500 codes. This is settled before the new slot is
  // counted, so the width check below already uses the new layout's limit: 375 entries fit 9 bits
  // when flagged but need 10 when plain.
  const bool want_flagged = reference_count_ < 375;
  if (want_flagged != flagged_) {
    flagged_ = want_flagged;
    width_limit_ = limit_for(code_width_, flagged_);
    ++(flagged_ ? events_.switches_to_flagged : events_.switches_to_plain);
  }
  unsigned slot;
  if (entry_count_ < kMaxEntries) {
    slot = ++entry_count_;
    if (entry_count_ >= width_limit_) {
      width_limit_ = limit_for(++code_width_, flagged_);
      ++events_.width_increases;
    }
  } else {
    slot = reclaim();
    ++events_.reclaim_searches;
  }
  // The new entry is the previous code's string plus the first byte of the current one. It is
  // stored after the current code was expanded, so a code cannot refer to the entry it creates.
  prefix_[slot] = previous_code_;
  suffix_[slot] = first;
  counter_[slot] = 2;
}

// Picks the slot to overwrite once the dictionary is full. The search starts behind the cursor and
// lowers each counter it passes, until one reaches 0 or the circle closes. Counters 4, 2, 1 become
// 3, 1, 0 and the third slot is taken; after a full circle it is the first slot that had the
// smallest counter. after_code() then sets the slot to 2, so no counter is 0 when a search begins.
unsigned Method10Stream::reclaim() {
  const unsigned start = reclaim_cursor_;
  unsigned s = start;
  unsigned smallest = 257;
  unsigned candidate = 0;
  do {
    s = s == kMaxEntries ? 1 : s + 1;
    if (counter_[s] < smallest) {
      smallest = counter_[s];
      candidate = s;
    }
    --counter_[s];
  } while (counter_[s] != 0 && s != start);
  reclaim_cursor_ = s;
  return candidate;
}

Method10Stream random_method10_stream(std::uint32_t seed, const RandomStreamShape& shape) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  static const std::uint8_t alphabet[] = {'a',  'b',  'c',  'd',  'e',  ' ',  0x00, 0x01,
                                          0x02, 0x03, 0x05, 0xFF, 0x8F, 0x91, 'x',  'y'};
  Method10Stream stream;
  for (std::size_t i = 0; i < shape.codes && !stream.broken(); ++i) {
    const double share =
        shape.reference_share[(i / shape.phase_codes) % shape.reference_share.size()];
    const unsigned entries = stream.entry_count();
    if (entries > 0 && chance(rng) < share) {
      unsigned k = chance(rng) < shape.latest_entry_share
                       ? entries
                       : std::uniform_int_distribution<unsigned>(1, entries)(rng);
      // An entry that would break the stream is replaced by a literal, so the loop still writes
      // one code per round.
      if (stream.expandable(k)) {
        stream.entry(k);
        continue;
      }
    }
    if (chance(rng) < shape.marker_share) {
      stream.literal(0x90);
    } else {
      stream.literal(alphabet[rng() % sizeof alphabet]);
    }
  }
  stream.end();
  return stream;
}
