// CRC-16, table-driven. Long buffers go eight bytes per step through eight derived tables
// (slicing): table k gives the effect of a byte followed by k zero bytes, so the eight lookups of a
// step are independent of each other. On x86-64 processors with carry-less multiplication, long
// buffers are folded 64 bytes per step instead, and only the last block and the tail go through
// the tables.
#include "archive/crc16.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC16_FOLDING 1
#endif

namespace {

using SliceTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr SliceTables slice_tables = [] {
  SliceTables tables{};
  tables[0] = crc16_table;
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ crc16_table[prev & 0xFF]);
    }
  }
  return tables;
}();

inline std::uint16_t crc16_byte(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ crc16_table[(crc ^ b) & 0xFF]);
}

#ifdef CRC16_FOLDING

// Folding. A 16-byte block, bit k of byte j first-in-line at position 8j + k, is the polynomial
// whose coefficient of x^(127 - 8j - k) is that bit: the order in which the reflected CRC takes the
// bits. The CRC of a message is that of any block congruent to the message modulo P (times the
// right power of x), so a block that lies F bits ahead of the end can be replaced by one that is
// congruent to it times x^F, and added into the block F bits further on.
//
// Its first 8 bytes hold the coefficients of x^127..x^64 (the polynomial a·x^64), the last 8 those
// of x^63..x^0 (b). A carry-less product of a 64-bit half with a constant whose bit j is the
// coefficient of x^(15 - j) is, read as a 16-byte block in the same order, the product of the two
// polynomials times x^49. So a·x^(64+F) is the product of a with (x^(F+15) mod P), and b·x^F
// that of b with (x^(F-49) mod P).

constexpr std::uint32_t POLYNOMIAL = 0x18005;  // x^16 + x^15 + x^2 + 1

// x^n mod P, reflected: bit j holds the coefficient of x^(15 - j).
constexpr std::uint64_t reflected_power(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if ((r & 0x10000) != 0) r ^= POLYNOMIAL;
  }
  std::uint64_t reflected = 0;
  for (unsigned j = 0; j < 16; ++j)
    reflected |= static_cast<std::uint64_t>((r >> (15 - j)) & 1) << j;
  return reflected;
}

constexpr unsigned BLOCK_BITS = 128;
constexpr unsigned LANES = 4;  // blocks folded side by side
constexpr std::size_t FOLDING_MINIMUM = 256;
static_assert(FOLDING_MINIMUM >= 16 * LANES, "the first step loads one block per lane");

// The two constants that fold a block forward by distance bits: for its first half, then for its
// second. Computed when compiling.
struct FoldConstants {
  std::uint64_t first;
  std::uint64_t second;
};
constexpr FoldConstants fold_constants(unsigned distance) {
  return {reflected_power(distance + 15), reflected_power(distance - 49)};
}
constexpr FoldConstants BY_LANES = fold_constants(BLOCK_BITS * LANES);
constexpr FoldConstants BY_BLOCK = fold_constants(BLOCK_BITS);

__attribute__((target("pclmul,sse2"))) inline __m128i constants_of(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.second), static_cast<long long>(k.first));
}

// The block congruent to x times x^F (constants for F), plus the next block.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i constants,
                                                           __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, constants, 0x00);
  const __m128i low = _mm_clmulepi64_si128(x, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse2"))) std::uint16_t crc16_folded(std::uint16_t crc,
                                                                  const std::uint8_t* buffer,
                                                                  std::size_t count) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // The register's start value is the same as an exclusive-or into the first two bytes. The
  // lanes are named, not an array, so that they stay in registers.
  static_assert(LANES == 4);
  __m128i x0 = _mm_xor_si128(load(buffer), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(buffer + 16);
  __m128i x2 = load(buffer + 32);
  __m128i x3 = load(buffer + 48);
  const std::uint8_t* p = buffer + 16 * LANES;
  std::size_t left = count - 16 * LANES;

  const __m128i by_lanes = constants_of(BY_LANES);
  for (; left >= 16 * LANES; left -= 16 * LANES, p += 16 * LANES) {
    x0 = fold(x0, by_lanes, load(p));
    x1 = fold(x1, by_lanes, load(p + 16));
    x2 = fold(x2, by_lanes, load(p + 32));
    x3 = fold(x3, by_lanes, load(p + 48));
  }
  const __m128i by_block = constants_of(BY_BLOCK);
  __m128i acc = fold(fold(fold(x0, by_block, x1), by_block, x2), by_block, x3);
  for (; left >= 16; left -= 16, p += 16) acc = fold(acc, by_block, load(p));

  // The last block from a zero register, then the tail.
  alignas(16) std::uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), acc);
  std::uint16_t result = crc16_update_sliced(0, last, 16);
  return crc16_update_sliced(result, p, static_cast<std::uint16_t>(left));
}

bool folding_supported() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0;
}

// -1 until the processor has been asked.
int folding = -1;

#endif

}  // namespace

std::uint16_t crc16_update_bytewise(std::uint16_t crc, const std::uint8_t* buffer,
                                    std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) crc = crc16_byte(crc, buffer[i]);
  return crc;
}

std::uint16_t crc16_update_sliced(std::uint16_t crc, const std::uint8_t* buffer,
                                  std::uint16_t count) {
  const SliceTables& t = slice_tables;
  std::uint16_t i = 0;
  for (; count - i >= 8; i = static_cast<std::uint16_t>(i + 8)) {
    // The register meets only the first two bytes of the step.
    const std::uint8_t* b = buffer + i;
    crc = static_cast<std::uint16_t>(t[7][(crc ^ b[0]) & 0xFF] ^ t[6][((crc >> 8) ^ b[1]) & 0xFF] ^
                                     t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
                                     t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < count; ++i) crc = crc16_byte(crc, buffer[i]);
  return crc;
}

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* buffer, std::uint16_t count) {
#ifdef SFX_BYTEWISE_CRC
  // One table, for an image too small to hold the sliced ones.
  return crc16_update_bytewise(crc, buffer, count);
#else
#ifdef CRC16_FOLDING
  if (count >= FOLDING_MINIMUM) {
    if (folding < 0) folding = folding_supported() ? 1 : 0;
    if (folding != 0) return crc16_folded(crc, buffer, count);
  }
#endif
  return crc16_update_sliced(crc, buffer, count);
#endif
}
