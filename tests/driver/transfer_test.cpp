// The transfer loop: chunks and windows, the CRC over every chunk, the progress bar, the output cap
// and the handling of read and write errors; driven directly on buffers of chosen sizes, with a
// decoder of the test's own for the packed methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "driver/console.h"
#include "driver/extract.h"
#include "driver/run_state.h"
#include "tests/driver/console_lines.h"
#include "tests/support/in_process_run.h"

namespace {

// One 0xDB byte for each filled cell; n becomes a size_t, so it must not be negative, which is why
// the bar test clamps its difference at 0.
std::string cells(int n) { return std::string(static_cast<std::size_t>(n), '\xDB'); }

TEST(ProgressBar, ScalesAndNeverPassesTheWidth) {
  // before is the counter handed in, after the one expected back, on a bar 10 cells wide. Scaling
  // costs precision: 54335 * 10 / 543337 would give 1, but after 4 shifts it is 3395 * 10 / 33958
  // = 0, and 54336 gives 3396 * 10 / 33958 = 1.
  const struct {
    std::uint32_t total;
    std::uint32_t done;
    int before;
    int after;
  } cases[] = {
      {1000, 99, 0, 0},
      {1000, 100, 0, 1},
      {1000, 1000, 0, 10},
      {1000, 5000, 3, 10},
      {0, 0, 0, 10},
      {0, 7, 0, 10},
      {543337, 54335, 0, 0},
      {543337, 54336, 0, 1},
      {543337, 543337, 9, 10},
      {0xFFFFFFFF, 0xFFFFFFFF, 0, 10},
      {30081023, 40000000, 0, 10},
      {1000, 500, 7, 5},  // the counter takes the new value; nothing is drawn
  };
  for (const auto& c : cases) {
    TestDos dos;
    std::uint16_t drawn = static_cast<std::uint16_t>(c.before);
    advance_progress_bar(c.done, c.total, 10, &drawn);
    EXPECT_EQ(drawn, c.after) << c.total << " " << c.done;
    // Only the growth of the counter is drawn, so going from 3 to 10 prints seven cells and
    // falling from 7 to 5 prints none.
    EXPECT_EQ(dos.console, cells(std::max(0, c.after - c.before))) << c.total << " " << c.done;
  }
}

TEST(ProgressBar, ScaledTotalKeepsTheRatio) {
  // 543337 needs 4 shifts (33958); done is scaled alike, so the bar steps at tenths.
  TestDos dos;
  std::uint16_t drawn = 0;
  for (std::uint32_t done = 0; done <= 543337; done += 997) {
    advance_progress_bar(done, 543337, 10, &drawn);
  }
  // The loop ends at 542368, which scales to 33898 * 10 / 33958 = 9, so this call draws the tenth
  // cell.
  advance_progress_bar(543337, 543337, 10, &drawn);
  EXPECT_EQ(dos.console, cells(10));
}

// A packed method of the test's own: every input byte stands for three copies of itself. It keeps
// its state in the work area and resumes at any input or output byte.
struct TripleState {
  std::uint8_t byte;
  // Copies of byte still owed to the output; at 0 the next input byte has to be loaded.
  std::uint8_t pending;
};
// The smallest and largest output room offered to triple_decode. They are globals because the
// decoder signature has no place for them, and DecoderGuard resets them.
std::uint16_t smallest_window;
std::uint16_t largest_window;

// Zeroing sets pending to 0, so the first decode call starts by loading an input byte.
void triple_init(void* state) { std::memset(state, 0, sizeof(TripleState)); }

// Both counts work in two directions: bytes available and room on entry, bytes consumed and
// produced on return. With input AB and room for 4 it writes AAAB and leaves pending at 2; the
// next call writes BB without needing input.
bool triple_decode(const std::uint8_t* input, std::uint16_t& input_count, std::uint8_t* output,
                   std::uint16_t& output_count, void* state, std::uint16_t final) {
  auto& s = *static_cast<TripleState*>(state);
  smallest_window = std::min(smallest_window, output_count);
  largest_window = std::max(largest_window, output_count);
  std::uint16_t in = 0, out = 0;
  while (out < output_count) {
    if (s.pending == 0) {
      if (in == input_count) break;
      s.byte = input[in++];
      s.pending = 3;
    }
    output[out++] = s.byte;
    --s.pending;
  }
  // Has to be evaluated before input_count is overwritten with in, or the comparison would be true
  // even with input left over.
  const bool all_input = in == input_count;
  input_count = in;
  output_count = out;
  // Done means that the low byte of final is set, the input is used up and no copies are pending;
  // without the last condition a full window could cut off a triple.
  return (final & 0xFF) != 0 && all_input && s.pending == 0;
}

Bytes tripled(const Bytes& packed) {
  Bytes out;
  for (std::uint8_t b : packed) out.insert(out.end(), 3, b);
  return out;
}

// A decoder that produces without end and never finishes.
void endless_init(void*) {}
// Consumes nothing, fills the room it is given and never reports an end, so stopping is left to
// the caller's output cap.
bool endless_decode(const std::uint8_t*, std::uint16_t& input_count, std::uint8_t* output,
                    std::uint16_t& output_count, void*, std::uint16_t) {
  input_count = 0;
  std::memset(output, 'z', output_count);
  return false;
}

// A decoder that does nothing at all once its input is gone.
bool stalling_decode(const std::uint8_t*, std::uint16_t& input_count, std::uint8_t*,
                     std::uint16_t& output_count, void*, std::uint16_t) {
  input_count = 0;
  output_count = 0;
  return false;
}

class TransferRig {
 public:
  TransferRig(std::uint16_t input_size, std::uint16_t output_size, const Bytes& packed,
              const MemberHeader& header)
      : input_(input_size), output_(output_size), work_(WORK_AREA_SIZE) {
    reset_run_state();
    write_file_bytes(dir / "PACKED", packed);
    RunState& run = run_state;
    run.input_buffer = input_.data();
    run.input_buffer_size = input_size;
    run.output_buffer = output_.data();
    run.output_buffer_size = output_size;
    run.work_area = work_.data();
    run.member_header = header;
    dos::Handle h = 0;
    EXPECT_EQ(dos.open_file((dir / "PACKED").c_str(), 0, h), 0);
    run.member_handle = h;
    EXPECT_EQ(dos.create_file((dir / "OUT").c_str(), 0, h), 0);
    run.target_handle = h;
  }
  // The member through the loop with decoder (the built-in one of its method unless given).
  std::uint16_t transfer(const MemberDecoder& decoder = member_decoder(METHOD_STORED)) {
    const std::uint16_t result = transfer_member(decoder);
    dos.close_file(run_state.target_handle);
    return result;
  }
  Bytes written() { return read_file_bytes(dir / "OUT"); }

  TempDir dir;
  TestDos dos;

 private:
  Bytes input_, output_, work_;
};

// Expected console text when the bar is left in order: the backspaces take the cursor back over
// the filled cells, so end prints over them.
std::string bar_then(int filled, const std::string& end) {
  return bar_start() + cells(filled) + std::string(static_cast<std::size_t>(filled), '\x08') + end;
}

// A decoder of the test's own for the transfer loop, the window counters reset.
MemberDecoder test_decoder(DecoderInit* init, DecoderCall* decode) {
  smallest_window = 0xFFFF;
  largest_window = 0;
  return {init, decode};
}

TEST(Transfer, StoredMemberInSeveralChunks) {
  const Bytes data = pattern_bytes(5000);
  const auto size = static_cast<std::uint32_t>(data.size());
  TransferRig rig(1024, 1024, data, make_header("A", METHOD_STORED, size, size, crc_of(data)));
  EXPECT_EQ(rig.transfer(), 1);
  EXPECT_EQ(rig.dos.console, bar_then(10, "Finished. \r\n"));
  EXPECT_EQ(rig.written(), data);
  EXPECT_EQ(rig.dos.calls(TestDos::Call::write_file), 5u);  // 4 x 1024 + 904, straight from input
}

TEST(Transfer, EmptyMemberFillsTheBarAtOnce) {
  // A total of 0 counts as a full bar, and the CRC of no bytes is 0, so this header matches while
  // 0x1234 below does not.
  TransferRig rig(1024, 1024, {}, make_header("E", METHOD_STORED, 0, 0, 0));
  EXPECT_EQ(rig.transfer(), 1);
  EXPECT_EQ(rig.dos.console, bar_then(10, "Finished. \r\n"));
  EXPECT_TRUE(rig.written().empty());

  TransferRig damaged(1024, 1024, {}, make_header("E", METHOD_STORED, 0, 0, 0x1234));
  EXPECT_EQ(damaged.transfer(), 0);
  EXPECT_EQ(damaged.dos.console, bar_then(10, "CRC mismatch, file damaged.\r\n"));
  EXPECT_EQ(run_state.exit_code, EXIT_CRC_MISMATCH);
}

TEST(Transfer, PackedMemberThroughWindowsOfEveryBufferSize) {
  const Bytes packed = pattern_bytes(20000, 7);
  const Bytes unpacked = tripled(packed);
  const auto header = make_header("P", METHOD_10, static_cast<std::uint32_t>(packed.size()),
                                  static_cast<std::uint32_t>(unpacked.size()), crc_of(unpacked));
  for (const auto& sizes : {std::pair<std::uint16_t, std::uint16_t>{1024, 1024},
                            {1024, 65024},
                            {65024, 1024},
                            {65024, 65024},
                            {1536, 7680}}) {
    const MemberDecoder decoder = test_decoder(triple_init, triple_decode);
    TransferRig rig(sizes.first, sizes.second, packed, header);
    EXPECT_EQ(rig.transfer(decoder), 1) << sizes.first << "/" << sizes.second;
    EXPECT_EQ(rig.written(), unpacked);
    EXPECT_EQ(rig.dos.console, bar_then(10, "Finished. \r\n"));
    EXPECT_GE(smallest_window, 501);
    EXPECT_LE(largest_window, 4096);
  }
}

TEST(Transfer, MoreOutputThanTheHeaderClaimsEndsAsDamaged) {
  // A stored member whose data runs past unpacked_size.
  const Bytes data = pattern_bytes(3000);
  TransferRig stored(1024, 1024, data, make_header("S", METHOD_STORED, 3000, 2000, crc_of(data)));
  EXPECT_EQ(stored.transfer(), 0);
  EXPECT_EQ(stored.dos.console, bar_then(10, "CRC mismatch, file damaged.\r\n"));
  EXPECT_EQ(run_state.exit_code, EXIT_CRC_MISMATCH);

  // A decoder that would run for ever is stopped one window past the claimed size.
  const MemberDecoder decoder = test_decoder(endless_init, endless_decode);
  TransferRig endless(1024, 65024, bytes_of("x"), make_header("Z", METHOD_10, 1, 100000, 0));
  EXPECT_EQ(endless.transfer(decoder), 0);
  EXPECT_EQ(endless.dos.console, bar_then(10, "CRC mismatch, file damaged.\r\n"));
  EXPECT_LT(endless.written().size(), 100000u + 65024u);
}

TEST(Transfer, ADecoderThatStopsProducingEndsTheMember) {
  const MemberDecoder decoder = test_decoder(endless_init, stalling_decode);
  TransferRig rig(1024, 1024, bytes_of("abc"), make_header("Z", METHOD_10, 3, 3, 0));
  EXPECT_EQ(rig.transfer(decoder), 1);  // nothing produced: the CRC of nothing is 0
  EXPECT_EQ(rig.dos.console, bar_start() + "Finished. \r\n");
}

TEST(Transfer, ReadAndWriteErrorsAreReportedWhereTheCursorStands) {
  const Bytes data = pattern_bytes(3000);
  const auto header = make_header("S", METHOD_STORED, 3000, 3000, crc_of(data));
  // The cells show how far the transfer got: 1024 * 10 / 3000 = 3 and 2048 * 10 / 3000 = 6. In the
  // last case code 0 injects nothing; the third write would reach 3000 bytes and runs into the
  // capacity of 2500.
  const struct {
    TestDos::Call call;
    std::uint32_t position;  // where in its file the failing read or write starts
    std::uint16_t code;
    std::uint64_t capacity;
    std::string end;
  } cases[] = {
      {TestDos::Call::read_file, 1024, 30, UINT64_MAX, cells(3) + "Disk Error\r\n"},
      {TestDos::Call::write_file, 0, 29, UINT64_MAX, "Disk Error\r\n"},
      {TestDos::Call::write_file, 2048, 0, 2500, cells(6) + "Disk full or write error\r\n"},
  };
  for (const auto& c : cases) {
    TransferRig rig(1024, 1024, data, header);
    rig.dos.write_capacity = c.capacity;
    rig.dos.fault = [&](const TestDos::Access& access) -> std::uint16_t {
      return access.call == c.call && access.position == c.position ? c.code : 0;
    };
    EXPECT_EQ(rig.transfer(), 0);
    // No backspaces here: an error inside the loop prints its message right behind the cells.
    EXPECT_EQ(rig.dos.console, bar_start() + c.end);
    EXPECT_EQ(run_state.exit_code, EXIT_DOS_ERROR);
  }
}

TEST(Transfer, TheLastFlushFailsOverTheBar) {
  const Bytes packed = pattern_bytes(100, 3);
  const Bytes unpacked = tripled(packed);
  const MemberDecoder decoder = test_decoder(triple_init, triple_decode);
  TransferRig rig(1024, 1024, packed, make_header("P", METHOD_10, 100, 300, crc_of(unpacked)));
  rig.dos.write_capacity = 10;
  EXPECT_EQ(rig.transfer(decoder), 0);
  EXPECT_EQ(rig.dos.console, bar_then(10, "Disk full or write error\r\n"));
}

}  // namespace
