// The CRC-16 a member header carries: the extractor's crc16_update over all of a member's bytes.
#pragma once

#include <cstdint>
#include <span>

#include "archive/crc16.h"

inline std::uint16_t member_crc(std::span<const std::uint8_t> data, std::uint16_t crc = 0) {
  constexpr std::size_t STEP = 0xFFFF;  // crc16_update counts in 16 bits
  for (std::size_t at = 0; at < data.size(); at += STEP) {
    const std::size_t n = data.size() - at < STEP ? data.size() - at : STEP;
    crc = crc16_update(crc, data.data() + at, static_cast<std::uint16_t>(n));
  }
  return crc;
}
