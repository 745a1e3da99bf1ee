// The recovery scan shared by the header reader and the record reader: forward from a position,
// every byte equal to a marker is a candidate, judged together with the bytes that follow it.
#pragma once

#include <cstdint>

#include "platform/dos.h"

enum class ScanResult { FOUND, END_OF_FILE, READ_ERROR };

// Judges a candidate from the tail_count bytes behind its marker (fewer than asked only where
// the file ends); true takes it.
using CandidateTest = bool(const std::uint8_t* tail, std::uint16_t tail_count);

// Scans handle from start for marker. For each one met, scan_position becomes the position just
// past it and take judges it with the tail_size bytes behind it. FOUND: the candidate was taken,
// handle stands behind its tail. END_OF_FILE: none was taken. READ_ERROR: reported through
// report_dos_error. The file is read in blocks through input_buffer, which holds nothing else
// while headers and records are being read.
ScanResult scan_for_candidate(dos::Handle handle, std::uint32_t start, std::uint8_t marker,
                              std::uint16_t tail_size, CandidateTest* take);
