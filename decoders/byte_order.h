// Little-endian numbers at any address, as the archive and the decoders' bit streams hold them (the
// byte at the lowest address is the lowest): the field type of the on-disk records and of the
// method 10 state, and the 64-bit loads and stores of the decoders' fast loops.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A little-endian 16- or 32-bit field: byte-aligned, so that a record of them has no gaps and every
// access is well-defined wherever the record lies; converts to and from a number with one load or
// one store where the processor is little-endian (one store, so that a load of the field soon after
// is served from it).
template <typename T>
struct LeField {
  std::uint8_t bytes[sizeof(T)];
  constexpr operator T() const {
    T value = std::bit_cast<T>(bytes);
    if constexpr (std::endian::native == std::endian::big) value = byte_swapped(value);
    return value;
  }
  constexpr LeField& operator=(T value) {
    if constexpr (std::endian::native == std::endian::big) value = byte_swapped(value);
    *this = std::bit_cast<LeField>(value);
    return *this;
  }

 private:
  static constexpr T byte_swapped(T value) {
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    U swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      swapped = static_cast<U>((swapped << 8) | ((bits >> (8 * i)) & 0xFF));
    }
    return static_cast<T>(swapped);
  }
};
using LeU16 = LeField<std::uint16_t>;
using LeI16 = LeField<std::int16_t>;
using LeU32 = LeField<std::uint32_t>;
static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);
static_assert(sizeof(LeI16) == 2 && alignof(LeI16) == 1);
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);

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
