// Table-driven CRC-16: one table lookup per byte.
#include "driver/crc16.h"

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* buffer, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ crc16_table[(crc ^ buffer[i]) & 0xFF]);
  }
  return crc;
}
