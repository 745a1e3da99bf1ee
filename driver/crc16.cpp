// CRC-16, table-driven. Long buffers go eight bytes per step through eight derived tables
// (slicing): table k gives the effect of a byte followed by k zero bytes, so the eight lookups of a
// step are independent of each other.
#include "driver/crc16.h"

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

}  // namespace

std::uint16_t crc16_update_bytewise(std::uint16_t crc, const std::uint8_t* buffer,
                                    std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) crc = crc16_byte(crc, buffer[i]);
  return crc;
}

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* buffer, std::uint16_t count) {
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
