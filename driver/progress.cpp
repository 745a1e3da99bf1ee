// The ten-cell progress bar of a member's line.
#include "driver/console.h"
#include "driver/extract.h"

namespace {
constexpr std::uint8_t FULL_BLOCK = 0xDB;
}

void advance_progress_bar(std::uint32_t done, std::uint32_t total, std::uint16_t width,
                          std::uint16_t* cells_drawn) {
  // Scale both to 16 bits, keeping their ratio within the lost precision.
  while ((done >> 16) != 0 || (total >> 16) != 0) {
    done >>= 1;
    total >>= 1;
  }
  std::uint16_t cells = width;
  if (total != 0) {
    const std::uint32_t ratio = done * width / total;  // below 2^32: both factors below 2^16
    if (ratio < width) cells = static_cast<std::uint16_t>(ratio);
  }
  for (std::uint16_t drawn = *cells_drawn; drawn < cells; ++drawn) print_char(FULL_BLOCK);
  *cells_drawn = cells;
}
