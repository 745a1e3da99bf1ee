// Extended records: reading, the damaged-record scan, remarks and stored paths.
#include "archive/ext_records.h"

#include <cstring>

#include "archive/marker_scan.h"
#include "driver/console.h"
#include "driver/run_state.h"
#include "platform/file_position.h"

namespace {

constexpr std::uint16_t RECORD_HEADER_SIZE = sizeof(ExtRecordHeader);
constexpr std::uint16_t STORED_PATH_MAX = STORED_PATH_SIZE - 1;  // 79 bytes kept

std::uint8_t* record_bytes() { return reinterpret_cast<std::uint8_t*>(&run_state.record_header); }

// The ended list keeps a marker that no record read can have, so it is told apart from a real
// record of entry 0xFFFF.
void end_list() {
  run_state.record_header.marker = 0;
  run_state.record_header.entry = RECORD_LIST_ENDED;
}

// Reads up to count bytes from record_handle; done tells how many came. False after a read error,
// which is reported and ends the list.
bool read_record_bytes(void* into, std::uint16_t count, std::uint16_t& done) {
  const std::uint16_t error = dos::services().read_file(run_state.record_handle, into, count, done);
  if (error != dos::OK) {
    report_dos_error(error);
    end_list();
    return false;
  }
  return true;
}

// A 0xFE met by the recovery scan is taken as a record only when it could be the record that is
// due: a type the reader acts on (0 ends the list, 1 a remark, 2 a stored path) and an entry not
// below entry_number, since an earlier entry would never be processed and would hold back every
// record behind it. Every other 0xFE (most often a byte of remark text) is passed over.
bool candidate_is_taken(const ExtRecordHeader& candidate) {
  return candidate.type <= RECORD_STORED_PATH && candidate.entry >= run_state.entry_number;
}

// A candidate of the recovery scan: the 0xFE and the 7 bytes behind it, which must all be there.
bool take_record(const std::uint8_t* tail, std::uint16_t tail_count) {
  if (tail_count < RECORD_HEADER_SIZE - 1) return false;
  std::memcpy(record_bytes() + 1, tail, RECORD_HEADER_SIZE - 1);
  return candidate_is_taken(run_state.record_header);
}

// Scans from one past the damaged record's first byte for a 0xFE that is taken. True with the
// candidate in record_header and record_handle on its first data byte; false when the list has
// ended (a scan that reaches the end of the file takes nothing; a 0xFE with fewer than 7 bytes
// behind it lies at the end of the file, where the scan ends anyway).
bool scan_for_record() {
  RunState& run = run_state;
  print_line(MSG_BAD_HEADER);
  const std::uint32_t scan_start = run.scan_position;
  if (scan_for_candidate(run.record_handle, scan_start, RECORD_MARKER, RECORD_HEADER_SIZE - 1,
                         take_record) != ScanResult::FOUND) {
    end_list();
    return false;
  }
  run.record_header.marker = RECORD_MARKER;
  print_string(MSG_SKIPPED);
  print_decimal(run.scan_position - scan_start);
  print_line(MSG_BYTES);
  return true;
}

// Moves record_handle to the end of the record's data, whose first byte is at data_start; never
// backwards, whatever the length.
void skip_record_data(std::uint32_t data_start) {
  seek_to(run_state.record_handle, forward_position(data_start, run_state.record_header.length));
}

// Prints a remark through input_buffer in chunks, then CR LF; after a remark of the archive itself
// asks "Continue?" unless /N, and the answer no ends the program. False after a read error.
bool show_remark() {
  RunState& run = run_state;
  std::uint32_t remaining = run.record_header.length;
  const std::uint16_t chunk_limit = static_cast<std::uint16_t>(run.input_buffer_size - 1);
  while (remaining != 0) {
    const std::uint16_t chunk =
        remaining < chunk_limit ? static_cast<std::uint16_t>(remaining) : chunk_limit;
    std::uint16_t done = 0;
    if (!read_record_bytes(run.input_buffer, chunk, done)) return false;
    if (done == 0) break;
    run.input_buffer[done] = 0;
    remaining -= done;
    // Up to the first NUL: a NUL inside the text hides the rest of its chunk.
    print_string(reinterpret_cast<const char*>(run.input_buffer));
  }
  print_newline();
  if (run.record_header.entry == 0 && options.no_pause == 0) {
    print_string(MSG_CONTINUE);
    if (ask_yes_no() == 0) dos::services().terminate(EXIT_SUCCESS_CODE);
  }
  return true;
}

// Keeps at most 79 bytes of a stored path, then moves behind the record's data. False after a read
// error.
bool keep_stored_path() {
  RunState& run = run_state;
  const std::uint32_t data_start = current_position(run.record_handle);
  const std::uint32_t length = run.record_header.length;
  const std::uint16_t wanted =
      length < STORED_PATH_MAX ? static_cast<std::uint16_t>(length) : STORED_PATH_MAX;
  std::uint16_t done = 0;
  if (!read_record_bytes(run.stored_path, wanted, done)) return false;
  run.stored_path[done] = '\0';
  skip_record_data(data_start);
  return true;
}

}  // namespace

bool record_list_ended() { return run_state.record_header.marker != RECORD_MARKER; }

bool read_ext_record() {
  RunState& run = run_state;
  for (;;) {
    const std::uint32_t header_start = current_position(run.record_handle);
    run.scan_position = forward_position(header_start, 1);
    std::uint16_t done = 0;
    if (!read_record_bytes(record_bytes(), RECORD_HEADER_SIZE, done)) return false;
    if (done < RECORD_HEADER_SIZE) {
      end_list();  // the two-byte final record ends the list this way
      return false;
    }
    if (run.record_header.marker != RECORD_MARKER && !scan_for_record()) return false;

    switch (run.record_header.type) {
      case RECORD_END:
        end_list();
        return false;
      case RECORD_REMARK:
      case RECORD_STORED_PATH:
        return true;
      default:
        skip_record_data(current_position(run.record_handle));
        break;
    }
  }
}

void process_ext_records() {
  RunState& run = run_state;
  while (!record_list_ended() && run.record_header.entry == run.entry_number) {
    const bool read_ok =
        run.record_header.type == RECORD_REMARK ? show_remark() : keep_stored_path();
    if (!read_ok) break;  // the list has ended: no further record in this run
    read_ext_record();
  }
  run.entry_number = static_cast<std::uint16_t>(run.entry_number + 1);
}
