// Builds method 10 packed streams code by code for tests, and works out what the decoder has to
// deliver for them: a bit writer that follows the decoder's width and layout rules, beside a plain
// model of the dictionary, the reclaim search and the run-length stage. Not an encoder: the caller
// says which codes to write. The same model also reads packed data (from an encoder, say) and
// counts what its codes make a decoder do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// What the codes of a stream make a decoder do, as the model counts it.
struct Method10Events {
  std::uint32_t codes = 0;                // codes, the end code included
  std::uint32_t end_codes = 0;            // 1 once the end code has been written or read
  std::uint32_t unassigned_codes = 0;     // entry numbers above entry_count, delivered as 0xFF
  std::uint32_t broken_strings = 0;       // chains that end the member (damaged data)
  std::uint32_t width_increases = 0;      // code_width grown by one
  std::uint32_t switches_to_plain = 0;    // layout changes flagged -> plain
  std::uint32_t switches_to_flagged = 0;  // layout changes plain -> flagged
  std::uint32_t reclaim_searches = 0;     // new entries placed by the reclaim search
};

class Method10Stream {
 public:
  Method10Stream();

  // The model run over packed data: codes are read as a decoder reads them, up to the end code, a
  // damaged chain or the last whole code.
  static Method10Stream read(const std::vector<std::uint8_t>& packed);

  // Codes by meaning, each written in the layout and width the decoder expects at this point.
  void literal(std::uint8_t byte);
  void literals(const std::vector<std::uint8_t>& bytes);
  void entry(unsigned number);  // any number the field can hold; one above entry_count gives 0xFF
  void end();

  // Raw bits, least significant first, for hand-made streams (the model does not follow them).
  void bits(std::uint32_t value, unsigned count);

  // The packed bytes so far; the last byte is padded with zero bits.
  const std::vector<std::uint8_t>& packed() const { return packed_; }
  // What the decoder delivers for the codes so far.
  const std::vector<std::uint8_t>& decoded() const { return decoded_; }
  // True once a code has met a damaged chain: the decoder ends the member there.
  bool broken() const { return broken_; }
  const Method10Events& events() const { return events_; }

  // Whether entry number k can be expanded without meeting a damaged chain.
  bool expandable(unsigned k) const;

  unsigned entry_count() const { return entry_count_; }
  unsigned code_width() const { return code_width_; }
  bool flagged() const { return flagged_; }
  int reference_count() const { return reference_count_; }
  std::size_t codes() const { return codes_; }
  std::size_t bit_count() const { return bit_count_; }

 private:
  void code(int value);  // the model's side of one code
  void deliver(std::uint8_t byte);
  void after_code(int value, std::uint8_t first);
  unsigned reclaim();

  std::vector<std::uint8_t> packed_;
  std::size_t bit_count_ = 0;
  std::vector<std::uint8_t> decoded_;
  bool broken_ = false;
  bool ended_ = false;
  std::size_t codes_ = 0;
  Method10Events events_;

  unsigned code_width_ = 1;
  unsigned width_limit_ = 2;
  bool flagged_ = true;
  unsigned entry_count_ = 0;
  int previous_code_ = 0;
  unsigned reclaim_cursor_ = 1;
  std::vector<int> prefix_;
  std::vector<std::uint8_t> suffix_;
  std::vector<std::uint8_t> counter_;
  std::vector<std::uint8_t> history_;
  int reference_count_ = 0;
  unsigned history_position_ = 0;
  bool marker_pending_ = false;
  std::uint8_t previous_byte_ = 0;
};

// Settings for a random stream of valid codes.
struct RandomStreamShape {
  std::size_t codes = 2000;
  // Share of entry references, per phase; the phases repeat. High shares drive the plain layout,
  // low ones bring the flagged layout back.
  std::vector<double> reference_share = {0.5};
  std::size_t phase_codes = 600;
  double latest_entry_share = 0.2;  // references to the newest entry: strings grow long
  double marker_share = 0.06;       // literal 0x90 markers among the literals
};

// A stream of random literals (a small alphabet with markers, zero and small counts) and
// references to entries that exist, ended by the end code.
Method10Stream random_method10_stream(std::uint32_t seed, const RandomStreamShape& shape);
