// Reading member headers: the validity test, the byte-by-byte recovery scan past a damaged header,
// and the quiet pre-scan that finds where the member list ends and starts the record reader.
#pragma once

#include "archive/archive_format.h"

// The fixed test a header must pass: marker 0x1A, method at most 11; for any method but 0 also
// packed_size below 2^31 and the high 16 bits of unpacked_size at most 0x01CA.
bool header_is_valid(const MemberHeader& header);

// Fills run_state.member_header so that whatever a short read leaves untouched judges as invalid.
void clear_header();

// Reads the next header from member_handle, recovering from damage. True: member_header holds a
// member (method 1 to 11) and member_handle stands on its first data byte. False: the end marker
// was read, the file ended first, or a DOS error was reported.
bool read_member_header();

// Walks all member headers quietly from where member_handle stands, hands that handle to the
// record reader on the first extended record and processes the archive's own records (entry 0).
void pre_scan();
