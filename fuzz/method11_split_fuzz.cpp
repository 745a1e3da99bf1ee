// Fuzz target: the method 11 decoder on arbitrary packed data, decoded in large calls and again
// with input splits and windows of 61 bytes or more drawn from the input, by both of its forms.
#include "decoders/method11.h"
#include "fuzz/decoder_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Windows from one more than the longest well-formed match; a call may stop before a match of
  // up to 255 bytes that does not fit. A finishing call reports the bytes it took, and a symbol's
  // bits are loaded two bytes at a time (one when one is left), so the end may lie a byte apart.
  static const fuzz::DecoderForms method11 = {.init = method11_init,
                                              .fast = method11_decode,
                                              .plain = method11_decode_plain,
                                              .smallest_window = 61,
                                              .match_room = 255,
                                              .end_slack = 1,
                                              .finished_takes_all = false};
  fuzz::run_differential(method11, data, size);
  return 0;
}
