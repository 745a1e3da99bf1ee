// Method 11 packed data built for tests: a code table laid out as a packer writes it, literals,
// matches and the end symbol in a code the test chooses, raw bits for damaged streams, and the
// bytes it all decodes to. Also the drivers that feed such data to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/decoder_call.h"

namespace m11test {

// A prefix code for symbols: each symbol's bits as '0' and '1', in the order they are read.
using SymbolCodes = std::map<unsigned, std::string>;

// The code of the 64 distance prefixes written out by hand, one row per code length (p ascending).
const std::vector<std::string>& distance_prefix_rows();

struct CodeTable {
  std::uint16_t table_count = 0;
  std::uint8_t entry_width = 0;
  std::vector<std::uint16_t> entries;
  SymbolCodes codes;
};

// The tree of a complete prefix code: children before parents, the root pair last, leaves as
// table_count + symbol, entry_width the bit length of the largest entry.
CodeTable code_table(const SymbolCodes& codes);

// A canonical code for the given code lengths (symbol -> length), which must fill the code.
SymbolCodes codes_from_lengths(const std::map<unsigned, unsigned>& lengths);
// Code lengths from symbol frequencies (no length limit); every symbol listed gets a code.
std::map<unsigned, unsigned> lengths_from_counts(const std::map<unsigned, std::uint64_t>& counts);
// All 315 symbols of the format with 8 or 9 bits each.
SymbolCodes flat_codes();
// All 315 symbols in a lopsided code: one symbol each of 1 to 19 bits, the rest (the end symbol
// among them) 27 or 28 bits.
SymbolCodes deep_codes();
// The letters a..z, the end and every match symbol up to 509 (lengths 3..255), 8 or 9 bits each.
SymbolCodes long_match_codes();

class BitWriter {
 public:
  void bits(std::uint32_t value, unsigned count);  // bit 0 of value first
  void bits(std::string_view code);                // '0' and '1' in reading order
  void byte(std::uint8_t value) { bits(value, 8); }
  std::size_t bit_length() const { return bit_length_; }
  std::vector<std::uint8_t> bytes() const { return bytes_; }  // the last byte padded with zeros

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bit_length_ = 0;
};

class Stream {
 public:
  // Starts the packed data with the table's count, width and entries.
  explicit Stream(const CodeTable& table);
  // Starts it with any count, width and entries (damaged tables); codes for the symbols it emits.
  Stream(std::uint16_t table_count, std::uint8_t entry_width,
         const std::vector<std::uint16_t>& entries, SymbolCodes codes = {});

  Stream& literal(std::uint8_t byte);
  Stream& literals(std::string_view text);
  // A match of 3..255 bytes at a distance the current output position can code.
  Stream& match(unsigned length, unsigned distance);
  Stream& end();
  Stream& symbol(unsigned value);  // its code alone, nothing added to the expected output
  Stream& bits(std::string_view code);
  Stream& bits(std::uint32_t value, unsigned count);

  std::vector<std::uint8_t> bytes() const { return writer_.bytes(); }
  const std::vector<std::uint8_t>& expected() const { return output_; }
  std::size_t bit_length() const { return writer_.bit_length(); }
  // The largest distance a match could code now.
  unsigned reach() const;

 private:
  BitWriter writer_;
  SymbolCodes codes_;
  std::vector<std::uint8_t> output_;
};

// A stream of about `size` bytes of output: random literals of the code (mostly common letters)
// and matches of random length and distance, ending with the end symbol. The code must hold the
// end, the match symbols up to max_length and at least one literal.
Stream random_stream(const CodeTable& table, std::size_t size, std::uint32_t seed,
                     unsigned max_length = 60);

// ---- Driving the decoder -------------------------------------------------------------------

// What one call reported.
struct CallResult {
  std::uint16_t offered = 0;
  std::uint16_t window = 0;
  std::uint16_t consumed = 0;
  std::uint16_t produced = 0;
  bool finished = false;
};

struct Decoded {
  std::vector<std::uint8_t> output;
  std::vector<CallResult> calls;
  bool finished = false;
  std::size_t consumed = 0;  // packed bytes consumed in all
};

// The sizes of successive input chunks and successive windows; called once per chunk / call.
using SizeSource = std::function<std::size_t()>;
SizeSource fixed(std::size_t size);
SizeSource random_sizes(std::size_t low, std::size_t high, std::uint32_t seed);

// The decoder state in a work area of WORK_AREA_SIZE bytes that is 2- but not 4-byte aligned.
class WorkArea {
 public:
  WorkArea();
  void* get() { return reinterpret_cast<std::uint8_t*>(storage_.data()) + 2; }

 private:
  std::vector<std::uint32_t> storage_;
};

// Drives a member as the transfer loop does: chunks of input, each offered in full and then its
// unconsumed rest, the last with final set, a fresh window for every call, until the decoder
// reports finished or max_calls calls have been made. Every call gets its input and window in
// buffers of exactly their size (and guard bytes behind the window, which must stay untouched).
Decoded decode(const std::vector<std::uint8_t>& packed, const SizeSource& chunks,
               const SizeSource& windows, DecoderCall* call = nullptr,
               std::size_t max_calls = 1'000'000);

// The same, with the full decoder and the byte-wise machine driven side by side through the same
// calls; every call must report the same and leave the same state behind (checked with gtest).
Decoded decode_both(const std::vector<std::uint8_t>& packed, const SizeSource& chunks,
                    const SizeSource& windows, std::size_t max_calls = 1'000'000);

}  // namespace m11test
