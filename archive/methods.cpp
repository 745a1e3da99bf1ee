// The decoders built in, one per packed method.
#include "archive/methods.h"

#include "decoders/method10.h"
#include "decoders/method11.h"

MemberDecoder member_decoder(std::uint8_t method) {
#ifdef SFX_PLAIN_DECODERS
  // The decoders' plain machines alone, for an image too small to hold their fast loops.
  if (method == METHOD_10) return {method10_init, method10_decode_plain};
  if (method == METHOD_11) return {method11_init, method11_decode_plain};
#else
  if (method == METHOD_10) return {method10_init, method10_decode};
  if (method == METHOD_11) return {method11_init, method11_decode};
#endif
  return {nullptr, nullptr};
}
