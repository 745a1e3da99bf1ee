// Little-endian loads and stores of 64-bit words at any address, for the decoders' fast loops:
// the byte at the lowest address is the word's low byte, as in their bit streams.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint64_t swap_bytes(std::uint64_t v) {
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
}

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
