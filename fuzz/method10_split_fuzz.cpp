// Fuzz target: the method 10 decoder on arbitrary packed data, decoded in large calls and again
// with input splits and windows of 1 byte or more drawn from the input, by both of its forms.
#include "decoders/method10.h"
#include "fuzz/decoder_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A call stops only with its input used up or its window full, and a finishing call reports all
  // of its input consumed.
  static const fuzz::DecoderForms method10 = {.init = method10_init,
                                              .fast = method10_decode,
                                              .plain = method10_decode_plain,
                                              .smallest_window = 1,
                                              .match_room = 0,
                                              .end_slack = 0,
                                              .finished_takes_all = true};
  fuzz::run_differential(method10, data, size);
  return 0;
}
