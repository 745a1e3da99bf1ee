// The decoder differential shared by both decoder fuzz targets: a member's packed data decoded in
// large calls, and again with input splits and output windows drawn from the fuzz input, through
// the fast and the plain form of the decoder in turn. Both runs must give the same output and the
// same end, and every call must keep to the decoder calling contract.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decoders/decoder_call.h"

namespace fuzz {

// Output beyond this is not compared: it bounds the work of one input (a few packed bytes can
// stand for megabytes).
inline constexpr std::size_t OUTPUT_CAP = 65536;
// Calls of one run beyond this mean the run makes no headway.
inline constexpr std::size_t CALL_LIMIT = 200000;

[[noreturn]] inline void fail(const char* what, std::size_t call) {
  std::fprintf(stderr, "decoder differential: %s (call %zu)\n", what, call);
  std::abort();
}

// One decoder as the differential drives it.
struct DecoderForms {
  DecoderInit* init;
  DecoderCall* fast;
  DecoderCall* plain;  // the same decoder without shortcuts; interchangeable call by call
  std::uint16_t smallest_window;
  // A call may stop before a match with this much room or less left (method 11), 0 when it never
  // does (method 10).
  std::uint16_t match_room;
  // Bytes the end of a split run may take more or fewer than the end of the large-call run: the
  // bits a call loads depend on the bytes it has left.
  std::size_t end_slack;
  bool finished_takes_all;  // a finishing call reports all its input consumed
};

// Draws numbers from the control bytes of the fuzz input, in turn and then from the start again.
class Control {
 public:
  Control(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}
  std::uint32_t next() {
    if (count_ == 0) return 0;
    const std::uint32_t lo = bytes_[at_++ % count_];
    const std::uint32_t hi = bytes_[at_++ % count_];
    return lo | (hi << 8);
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t count_;
  std::size_t at_ = 0;
};

struct RunResult {
  std::vector<std::uint8_t> output;
  bool finished = false;
  std::size_t consumed = 0;  // input bytes reported consumed, the finishing call's included
  bool capped = false;       // stopped at OUTPUT_CAP
};

// How a run hands out input and windows.
struct Plan {
  Control* control = nullptr;  // null: the whole rest of the input and the largest window
  std::uint32_t chunk_limit = 0;
  std::uint32_t window_span = 0;
  int forms = 0;  // 0 fast, 1 plain, 2 alternating, 3 drawn per call
};

inline RunResult run_decoder(const DecoderForms& d, const std::uint8_t* data, std::size_t size,
                             const Plan& plan) {
  RunResult result;
  // Every block has its exact size, so that the address sanitizer sees any access beyond it.
  std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[WORK_AREA_SIZE]);
  std::memset(work.get(), 0xA5, WORK_AREA_SIZE);
  d.init(work.get());

  std::unique_ptr<std::uint8_t[]> chunk;
  std::size_t chunk_start = 0;
  std::size_t chunk_end = 0;
  std::size_t position = 0;  // the first byte not yet reported consumed
  bool stalled = false;      // the previous call made no headway
  for (std::size_t call = 0; !result.finished; ++call) {
    if (call == CALL_LIMIT) fail("no headway", call);
    if (result.output.size() >= OUTPUT_CAP) break;

    // A fresh piece of input once the previous one is used up.
    if (position == chunk_end) {
      std::size_t length = std::min<std::size_t>(size - position, 0xFFFF);
      if (plan.control != nullptr) {
        length = std::min<std::size_t>(length, 1 + plan.control->next() % plan.chunk_limit);
      }
      chunk_start = position;
      chunk_end = position + length;
      chunk.reset(new std::uint8_t[length == 0 ? 1 : length]);
      if (length != 0) std::memcpy(chunk.get(), data + position, length);
    }
    const std::size_t offered = chunk_end - position;
    const std::uint16_t final = chunk_end == size ? 1 : 0;

    std::uint32_t window = 0xFFFF;
    DecoderCall* decode = d.fast;
    if (plan.control != nullptr) {
      window = d.smallest_window + plan.control->next() % plan.window_span;
      if (window > 0xFFFF) window = 0xFFFF;
      const int form = plan.forms == 3   ? static_cast<int>(plan.control->next() & 1)
                       : plan.forms == 2 ? static_cast<int>(call & 1)
                                         : plan.forms;
      decode = form == 0 ? d.fast : d.plain;
    }
    // A window too small for a pending match is followed by one that takes it, as the transfer
    // loop's fresh windows of 501 bytes or more do.
    if (stalled && window < 4096) window = 4096;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[window]);

    std::uint16_t consumed = static_cast<std::uint16_t>(offered);
    std::uint16_t produced = static_cast<std::uint16_t>(window);
    result.finished = decode(chunk.get() + (position - chunk_start), consumed, out.get(), produced,
                             work.get(), final);

    if (consumed > offered) fail("consumed more than offered", call);
    if (produced > window) fail("produced more than the window", call);
    if (result.finished) {
      if (d.finished_takes_all && consumed != offered) fail("finished without taking all", call);
    } else if (consumed != offered && produced != window) {
      // Only a match that needs more room than is left may stop a call early.
      if (window - produced > d.match_room) fail("stopped with input and room left", call);
    } else if (final != 0 && consumed == offered && produced != window &&
               window - produced > d.match_room) {
      fail("final input used up without finishing", call);
    }
    const bool headway = consumed != 0 || produced != 0;
    if (!headway && !result.finished && stalled) fail("no headway with a large window", call);
    stalled = !headway && !result.finished;

    result.output.insert(result.output.end(), out.get(), out.get() + produced);
    position += consumed;
    result.consumed = position;
  }
  if (result.output.size() >= OUTPUT_CAP) {
    // Cut by the cap: what the member does beyond it is not compared.
    result.output.resize(OUTPUT_CAP);
    result.capped = true;
  }
  return result;
}

// The fuzz input: a flags byte, a count of control bytes, the control bytes, then the packed data.
// Flags: bits 0-1 the chunk scale, bits 2-3 the window scale, bits 4-5 the decoder forms.
inline void run_differential(const DecoderForms& d, const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return;
  const std::uint8_t flags = bytes[0];
  const std::size_t control_count = std::min<std::size_t>(bytes[1], size - 2);
  const std::uint8_t* data = bytes + 2 + control_count;
  const std::size_t data_size = size - 2 - control_count;

  const RunResult reference = run_decoder(d, data, data_size, Plan{});

  static constexpr std::uint32_t chunk_limits[4] = {1, 16, 600, 65535};
  static constexpr std::uint32_t window_spans[4] = {4, 200, 1500, 4096};
  Control control(bytes + 2, control_count);
  Plan plan;
  plan.control = &control;
  plan.chunk_limit = chunk_limits[flags & 3];
  plan.window_span = window_spans[(flags >> 2) & 3];
  plan.forms = (flags >> 4) & 3;
  const RunResult split = run_decoder(d, data, data_size, plan);

  if (split.output != reference.output) {
    const auto at = std::mismatch(split.output.begin(), split.output.end(),
                                  reference.output.begin(), reference.output.end());
    std::fprintf(stderr, "reference %zu bytes%s, split %zu bytes%s, first difference at %zu\n",
                 reference.output.size(), reference.finished ? " finished" : "",
                 split.output.size(), split.finished ? " finished" : "",
                 static_cast<std::size_t>(at.first - split.output.begin()));
    fail("outputs differ", 0);
  }
  if (reference.capped || split.capped) return;
  if (split.finished != reference.finished) fail("ends differ", 0);
  if (reference.finished) {
    const std::size_t gap = split.consumed > reference.consumed
                                ? split.consumed - reference.consumed
                                : reference.consumed - split.consumed;
    if (!d.finished_takes_all && gap > d.end_slack) fail("ends at different input bytes", 0);
  }
}

}  // namespace fuzz
