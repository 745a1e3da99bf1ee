// The extractor's member headers, read by the rules of archive/header_reader.h through
// member_handle into run_state, and the quiet pre-scan that finds where the member list ends and
// starts the record reader.
#pragma once

// The extractor's reader, on run_state: reads the next header from member_handle (warnings on the
// console unless quiet). True: member_header holds a member and member_handle stands on its first
// data byte. False: the end marker was read, the file ended first, or a DOS error was reported.
bool read_member_header();

// Walks all member headers quietly from where member_handle stands, hands that handle to the
// record reader on the first extended record and processes the archive's own records (entry 0).
void pre_scan();
