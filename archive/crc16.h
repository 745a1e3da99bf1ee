// CRC-16 over the bytes a member produces: reflected polynomial 0xA001, register starting at 0 for
// each member, no final exclusive-or.
#pragma once

#include <array>
#include <cstdint>

// Entry i: the register after feeding the byte value i into a zero register.
inline constexpr std::array<std::uint16_t, 256> crc16_table = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t reg = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      reg = static_cast<std::uint16_t>((reg & 1) != 0 ? (reg >> 1) ^ 0xA001 : reg >> 1);
    }
    table[i] = reg;
  }
  return table;
}();

// The register after feeding count bytes of buffer; a count of 0 returns it unchanged. The fastest
// form this processor has.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* buffer, std::uint16_t count);

// The same eight bytes per step through sliced tables, on any processor.
std::uint16_t crc16_update_sliced(std::uint16_t crc, const std::uint8_t* buffer,
                                  std::uint16_t count);

// The same with one table lookup per byte: the plain form that the others are checked and
// measured against.
std::uint16_t crc16_update_bytewise(std::uint16_t crc, const std::uint8_t* buffer,
                                    std::uint16_t count);
