// The extractor's record reader on run_state, which prints remarks and asks "Continue?" after the
// archive's own.
#include "driver/ext_records.h"

#include "archive/ext_records.h"
#include "driver/console.h"
#include "driver/reader_console.h"
#include "driver/run_state.h"

namespace {

// The record reader's surroundings in the extractor: record_handle, the state record, the input
// buffer for the scan and the remarks, the console.
struct RecordHandleReader : ReaderConsole {
  DosHandleSource source() { return {run_state.record_handle}; }
  ExtRecordHeader& record() { return run_state.record_header; }
  std::uint16_t& entry_number() { return run_state.entry_number; }
  std::uint32_t& scan_position() { return run_state.scan_position; }
  char* stored_path() { return run_state.stored_path; }

  // Up to the first NUL: a NUL inside the text hides the rest of its chunk.
  void remark_chunk(const char* text, std::uint16_t) { print_string(text); }
  // After a remark of the archive itself "Continue?" unless /N; the answer no ends the program, as
  // a success when it was the key N, with the members not written when the input ended.
  void remark_end(std::uint16_t entry) {
    print_newline();
    if (entry == 0 && options.no_pause == 0) {
      print_string(MSG_CONTINUE);
      if (ask_yes_no() == 0) {
        dos::services().terminate(run_state.not_written != 0 ? run_result()
                                                             : std::uint8_t{EXIT_SUCCESS_CODE});
      }
    }
  }
};

}  // namespace

bool record_list_ended() { return record_list_ended(run_state.record_header); }

bool read_ext_record() {
  RecordHandleReader reader;
  return read_ext_record_with(reader);
}

void process_ext_records() {
  RecordHandleReader reader;
  process_ext_records_with(reader);
}
