// The extractor's side of its header and record readers: the byte source they read (a DOS handle
// on the own file, through the input buffer), and how it reports what they meet: the warning
// about a damaged header or record, the count of bytes a recovery scan passed over, and read
// errors; the first two are silent while the pre-scan runs.
#pragma once

#include <cstdint>

#include "archive/byte_source.h"
#include "archive/marker_scan.h"
#include "driver/run_state.h"
#include "platform/dos.h"
#include "platform/file_position.h"

// A DOS handle on the extractor's own file; its position is the handle's own.
struct DosHandleSource {
  dos::Handle handle;

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done) {
    return dos::services().read_file(handle, into, count, done);
  }
  std::uint32_t position() { return current_position(handle); }
  void seek(std::uint32_t position) { seek_to(handle, position); }
  ScanBlock block() { return {run_state.input_buffer, run_state.input_buffer_size}; }
};

// The one copy of the recovery scan in the extractor, which both of its readers call.
extern template std::uint16_t scan_for_candidate<DosHandleSource>(DosHandleSource, std::uint32_t&,
                                                                  const ScanTarget&);

// The findings of both readers on the console.
struct ReaderConsole {
  void bad_header();
  void skipped(std::uint32_t count);
  void read_error(std::uint16_t code);
};
