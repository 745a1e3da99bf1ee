// The extended records behind the end marker: remarks shown on the console (with "Continue?" after
// the archive's own), stored paths kept for /P, other types skipped; read through record_handle in
// step with the member loop, with a recovery scan past a damaged record.
#pragma once

// Reads the next record of type 1 or 2 into run_state.record_header, skipping other types; true
// with record_handle on the record's first data byte, false once the list has ended.
bool read_ext_record();

// Processes, in file order, every record whose entry equals entry_number, then advances
// entry_number by one (on every call, whatever happens in it).
void process_ext_records();

// True once the record list has ended (for the rest of the run).
bool record_list_ended();
