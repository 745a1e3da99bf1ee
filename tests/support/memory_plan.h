// The extractor's memory plan on this host in figures, in paragraphs (16 bytes) of conventional
// memory from the PSP on: what the tests give a run so that it gets the buffers they need.
#pragma once

#include <cstdint>

// The program's own block: PSP, image, data and stack, 16 KB.
inline constexpr std::uint32_t PROGRAM_BLOCK_PARAGRAPHS = 0x400;
// The work area of the packed methods: method 10's state, the larger one.
inline constexpr std::uint32_t WORK_AREA_PARAGRAPHS = 2514;
// Free memory the plan leaves behind each buffer (6,000 bytes), and the largest buffer (65,024
// bytes).
inline constexpr std::uint32_t BUFFER_RESERVE_PARAGRAPHS = 375;
inline constexpr std::uint32_t LARGEST_BUFFER_PARAGRAPHS = 65024 / 16;
// Behind the work area, the least from which the input buffer, half of the largest block less the
// reserve, takes its smallest size, 1,024 bytes.
inline constexpr std::uint32_t SMALLEST_BUFFERS_PARAGRAPHS =
    2 * (BUFFER_RESERVE_PARAGRAPHS + 1024 / 16);

// Conventional memory that gives both buffers their smallest sizes, so that members take several
// reads and writes.
inline constexpr std::uint32_t SMALLEST_BUFFERS_MEMORY =
    PROGRAM_BLOCK_PARAGRAPHS + WORK_AREA_PARAGRAPHS + SMALLEST_BUFFERS_PARAGRAPHS;
