// The extraction run: the memory plan, finding and opening the extractor's own file, the pre-scan
// and the member loop.
#pragma once

#include <cstdint>

// Allocates the work area and both buffers, opens the own file twice and extracts every member
// into target_dir. The outcome is run_state.exit_code.
void run_extraction(const char* target_dir);

// Allocates a transfer buffer from the largest free block divided by divisor (2 for the input
// buffer, 1 for the output buffer): a multiple of 512 bytes from 1,024 to 65,024. On failure
// "Insufficient Memory" has been reported and size is 0.
std::uint8_t* allocate_buffer(std::uint16_t divisor, std::uint16_t& size);
