// Little-endian loads and stores of 64-bit words at any address, for the decoders' fast loops:
// the byte at the lowest address is the word's low byte, as in their bit streams.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint64_t swap_bytes(std::uint64_t v) { return __builtin_bswap64(v); }

inline std::uint64_t load_le64(const std::uint8_t* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
  return value;
}

inline void store_le64(std::uint8_t* bytes, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
  std::memcpy(bytes, &value, sizeof value);
}
