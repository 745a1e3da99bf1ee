// The extractor's extended records, read by the rules of archive/ext_records.h through
// record_handle into run_state: remarks shown (and "Continue?" after the archive's own), the
// stored path kept.
#pragma once

// Reads the record where record_handle stands into record_header, recovering from damage: true
// on a record of type 1 or 2, false once the list has ended.
bool read_ext_record();
// Processes every record of entry_number, then moves on to the next entry.
void process_ext_records();
// Whether the record list has ended for this run.
bool record_list_ended();
