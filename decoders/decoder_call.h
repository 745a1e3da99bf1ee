// The call through which the transfer loop drives both streaming decoders (methods 10 and 11).
//
// A member's life: the method's init routine prepares the work area once, then decode calls follow
// until one returns true (finished). Each call gets:
//   input         the first unconsumed packed byte
//   input_count   on entry the bytes available, on return the bytes consumed (0 on entry only
//                 together with final = 1)
//   output        where produced bytes go
//   output_count  on entry the room of the window (501..4096 from the transfer loop), on return
//                 the bytes produced
//   state         the work area (WORK_AREA_SIZE bytes, at least 2-byte aligned)
//   final         1 when no further packed bytes follow for this member (the low byte is tested)
// and returns finished: true once the member's data has ended.
//
// The decoders touch nothing but these arguments; they allocate nothing, print nothing and never
// fail: damaged data shows up as wrong output, caught by the member's CRC.
#pragma once

#include <cstdint>

// Size of the work area that holds either decoder's state: the size of the method 10 state.
inline constexpr std::uint16_t WORK_AREA_SIZE = 40214;

using DecoderInit = void(void* state);
using DecoderCall = bool(const std::uint8_t* input, std::uint16_t& input_count,
                         std::uint8_t* output, std::uint16_t& output_count, void* state,
                         std::uint16_t final);
