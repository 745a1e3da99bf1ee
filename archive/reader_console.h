// How the extractor reports what its header and record readers meet: the warning about a damaged
// header or record, the count of bytes a recovery scan passed over, and read errors; the first two
// are silent while the pre-scan runs.
#pragma once

#include <cstdint>

struct ReaderConsole {
  void bad_header();
  void skipped(std::uint32_t count);
  void read_error(std::uint16_t code);
};
